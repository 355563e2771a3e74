#include "render/rpc_wire.h"

#include <gtest/gtest.h>

#include "render/mapnik_calls.h"

namespace quorbel::render {
namespace {

using nlohmann::json;

TEST(RPCWireTest, CallsReadBackAsWritten) {
  const json arguments[] = {false, "dir/ü", json{{"Mapfile", "a.xml"}, {"Req", {{"Width", 3}}}}};
  for (const json& arg : arguments) {
    auto line = callLine(41, "Mapnik.Render", arg);
    ASSERT_TRUE(line.ok()) << line.error().text();
    ASSERT_TRUE(line->ends_with("\n"));
    EXPECT_EQ(line->find('\n'), line->size() - 1) << "one line per call";
    auto call = parseCall(*line);
    ASSERT_TRUE(call.ok()) << call.error().text();
    EXPECT_EQ(call->id, json(41));
    EXPECT_EQ(call->method, "Mapnik.Render");
    EXPECT_EQ(call->argument, arg);
  }
}

TEST(RPCWireTest, ArgumentThatIsNotUTF8CannotBeSent) {
  auto line = callLine(1, "Mapnik.RegisterFonts", std::string("/fonts/\xff"));
  ASSERT_FALSE(line.ok());
  EXPECT_EQ(line.error().text(), "rpc: argument of Mapnik.RegisterFonts is not valid UTF-8");
}

TEST(RPCWireTest, LinesThatAreNoCall) {
  const std::pair<std::string, std::string> cases[] = {
      {"not json", "rpc: call is not a JSON object"},
      {"[1]", "rpc: call is not a JSON object"},
      {R"({"method":"Mapnik.Is3","params":[false]})", "rpc: call without id"},
      {R"({"id":null,"method":"Mapnik.Is3","params":[false]})", "rpc: call without id"},
      {R"({"id":1,"params":[false]})", "rpc: call without method"},
      {R"({"id":1,"method":"Mapnik.Is3"})", "rpc: call of Mapnik.Is3 wants one argument"},
      {R"({"id":1,"method":"Mapnik.Is3","params":[1,2]})",
       "rpc: call of Mapnik.Is3 wants one argument"},
  };
  for (const auto& [line, want] : cases) {
    auto call = parseCall(line);
    ASSERT_FALSE(call.ok()) << line;
    EXPECT_EQ(call.error().text(), want) << line;
  }
}

TEST(RPCWireTest, RepliesCarryTheCallersIdAndEitherResultOrError) {
  // A client that names its calls with texts gets them back unchanged.
  EXPECT_EQ(replyLine("a7", json(true)), R"({"error":null,"id":"a7","result":true})"
                                         "\n");
  EXPECT_EQ(replyLine(7, base::Error("open x.xml: no such file or directory")),
            R"({"error":"open x.xml: no such file or directory","id":7,"result":null})"
            "\n");
  // Mapnik's messages may quote paths in any encoding; the reply still goes.
  std::string line = replyLine(8, base::Error("bad \xff path"));
  auto back = parseReply(line);
  ASSERT_TRUE(back.ok()) << line;
  ASSERT_TRUE(back->err.has_value());
  EXPECT_EQ(back->err->text(), "bad \xef\xbf\xbd path");
}

TEST(RPCWireTest, ReadingReplies) {
  struct {
    std::string line;
    std::string problem;  // empty: a reply
    uint64_t id;
    std::string err;
    json result;
  } cases[] = {
      {R"({"id":3,"result":"AAE=","error":null})", "", 3, "", "AAE="},
      {R"({"id":4,"result":null,"error":"it broke"})", "", 4, "it broke", nullptr},
      // An empty error text is no error.
      {R"({"id":5,"result":false,"error":""})", "", 5, "", false},
      // A non-text error is shown as its JSON.
      {R"({"id":6,"result":null,"error":{"code":1}})", "", 6, R"({"code":1})", nullptr},
      {"garbage", "invalid reply", 0, "", nullptr},
      {R"({"result":true})", "reply without id", 0, "", nullptr},
      {R"({"id":-1,"result":true})", "reply without id", 0, "", nullptr},
  };
  for (const auto& c : cases) {
    auto r = parseReply(c.line);
    if (!c.problem.empty()) {
      ASSERT_FALSE(r.ok()) << c.line;
      EXPECT_EQ(r.error().text(), c.problem);
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.line << ": " << r.error().text();
    EXPECT_EQ(r->id, c.id);
    EXPECT_EQ(r->err ? r->err->text() : "", c.err) << c.line;
    if (!r->err) {
      EXPECT_EQ(r->result, c.result) << c.line;
    }
  }
}

TEST(RPCWireTest, ByteLists) {
  const std::string png("\x89PNG\r\n\x1a\n\0\xff", 10);
  EXPECT_EQ(bytesOf(bytesValue(png)), png);
  EXPECT_EQ(bytesOf(nullptr), "");
  EXPECT_EQ(bytesOf(json(12)), std::nullopt);
  EXPECT_EQ(bytesOf(json("not base64!")), std::nullopt);
}

TEST(MapnikCallsTest, RenderArgumentReadsBack) {
  renderCall c{"/tmp/s.xml", {256, 128, {-1.5, -2, 3, 4e6}, 3857, "png32"}};
  json arg = renderArgument(c);
  // The field names are the protocol's.
  EXPECT_EQ(arg.dump(),
            R"({"Mapfile":"/tmp/s.xml","Req":{"BBOX":[-1.5,-2.0,3.0,4000000.0],"EPSGCode":3857,)"
            R"("Format":"png32","Height":128,"Width":256}})");
  auto back = parseRenderArgument(arg);
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(back->Mapfile, c.Mapfile);
  EXPECT_EQ(back->Req.Width, 256);
  EXPECT_EQ(back->Req.Height, 128);
  EXPECT_EQ(back->Req.BBOX, c.Req.BBOX);
  EXPECT_EQ(back->Req.EPSGCode, 3857);
  EXPECT_EQ(back->Req.Format, "png32");
}

TEST(MapnikCallsTest, BadRenderArguments) {
  json good = renderArgument({"s.xml", {1, 1, {0, 0, 1, 1}, 3857, "png256"}});
  struct {
    std::string pointer;  // where the good argument is spoiled
    json value;
    std::string want;
  } cases[] = {
      {"", "s.xml", "Mapnik.Render: argument is not a record"},
      {"/Mapfile", 3, "Mapnik.Render: field Mapfile is not a text"},
      {"/Req", json::array(), "Mapnik.Render: field Req is not a record"},
      {"/Req/Width", 1.5, "Mapnik.Render: field Width is not an integer"},
      {"/Req/Height", "1", "Mapnik.Render: field Height is not an integer"},
      {"/Req/EPSGCode", nullptr, "Mapnik.Render: field EPSGCode is not an integer"},
      {"/Req/BBOX", json::array({0, 0, 1}), "Mapnik.Render: field BBOX is not four numbers"},
      {"/Req/BBOX/2", "1", "Mapnik.Render: field BBOX is not four numbers"},
      {"/Req/Format", false, "Mapnik.Render: field Format is not a text"},
  };
  for (const auto& c : cases) {
    json arg = good;
    arg[json::json_pointer(c.pointer)] = c.value;
    auto r = parseRenderArgument(arg);
    ASSERT_FALSE(r.ok()) << c.pointer;
    EXPECT_EQ(r.error().text(), c.want);
  }
}

}  // namespace
}  // namespace quorbel::render
