// The plug-in's loop: reads calls line by line, answers each on a worker
// thread, and ends when its input ends, after the last reply is out.
#pragma once

#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>

#include "base/error.h"
#include "cmd/quorbel-mapnik/reply_channel.h"
#include "render/rpc_wire.h"

namespace quorbel::cmd::mapnikplugin {

using Handler = std::function<base::Result<nlohmann::json>(const render::wireCall&)>;

struct ServeOptions {
  unsigned threads = 1;
  size_t queueLimit = 64;
  // A call line longer than this is dropped: no call of the protocol comes
  // near it, and the reader must not buffer without bound.
  size_t maxLine = size_t(1) << 20;
};

// Reads calls from in until its end (or a read error) and answers every
// call through out, in the order they finish. A line that is no call but
// carries an id is answered with its fault; one without id cannot be
// answered and is logged. Returns the read error, if any.
base::Status Serve(int in, ReplyChannel& out, const Handler& handle, const ServeOptions& options);

}  // namespace quorbel::cmd::mapnikplugin
