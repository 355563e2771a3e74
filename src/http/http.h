// The web server's HTTP layer: an HTTP/1.1 server with one thread per
// connection (server.h), the Request and Response handlers work on and the
// shared answers (message.h), the router with path prefixes and patterned
// path variables (router.h), static files (files.h), the Common Log Format
// access log (access_log.h) and WebSocket endpoints (websocket.h).
#pragma once

#include "http/access_log.h"
#include "http/files.h"
#include "http/message.h"
#include "http/router.h"
#include "http/server.h"
#include "http/websocket.h"
