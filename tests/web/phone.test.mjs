// The page on phones as a plain web server serves it (web/serve.py): see
// phone_lib.mjs.
import { phoneTests } from './phone_lib.mjs';

phoneTests(false);
