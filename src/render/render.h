// The outside renderers: a style file and the image parameters in, image
// bytes out.
//
// - Mapnik (mapnik.h): the render plug-in program "quorbel-mapnik", started
//   once as a child process by NewMapnik and shared by every request; its
//   calls "Mapnik.Is3", "Mapnik.RegisterFonts" and "Mapnik.Render" travel
//   over an RPC channel on the child's standard input and output
//   (rpc_client.h) and may overlap.
// - MapServer (mapserver.h): MapServer's CGI program "mapserv", found on the
//   search path by NewMapServer and run once per image with a WMS 1.1.1
//   GetMap query (cgi.h), its answer read through a responseRecorder.
// - Request (request.h): what both receive.
#pragma once

#include "render/mapnik.h"
#include "render/mapserver.h"
#include "render/request.h"
