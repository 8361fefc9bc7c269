// The page on phones as a score board serves it (plimbo-board): see
// phone_lib.mjs.
import { phoneTests } from './phone_lib.mjs';

phoneTests(true);
