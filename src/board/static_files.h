// The built web page, served from one folder: regular files inside it only
// (a link that leads out of it, a folder, a device is not found), with the
// type browsers need (a .wasm must be application/wasm to compile as it
// streams in), and X.br or X.gz in place of X when the browser takes that
// encoding and the page build wrote the file beside X.
#pragma once

#include <string>

#include "board/http_types.h"

// root must be an absolute, resolved folder (see ResolveWebRoot).
HttpResponse ServeStatic(const std::string& root, const HttpRequest& request);

// The folder's resolved path, "" when it is not a folder.
std::string ResolveWebRoot(const std::string& folder);

std::string MimeType(const std::string& path);

// Whether an Accept-Encoding value takes coding (q=0 refuses it).
bool AcceptsEncoding(const std::string& acceptEncoding, const std::string& coding);
