/*
 * Checks the image client against a scripted loopback server. Each call sets a reply, runs
 * EditImage and then compares either the request the server saw or the error text that came back.
 * The scripted reply must be set before the call, and the Last... accessors describe the latest
 * request only.
 */
#include "provider/image.h"

#include <gtest/gtest.h>

#include "base/base64.h"
#include "chat/chat.h"
#include "test_http.h"

namespace velisk::provider {
namespace {

using base::Json;
using testing::ScriptedServer;

TEST(ImageClient, SendsThePictureAndReadsTheAnswer) {
  ScriptedServer server({"/v1/images/edits"});
  // The extra slashes must not reach the request path, which LastPath confirms below.
  auto c = NewImageClient(server.URL() + "//", "sk", "velisk-cloud-pro", "Velisk/1.0");
  server.Reply(200, R"({"data":[{"b64_json":")" + base::EncodeBase64("PNGDATA") +
                        R"("},{"b64_json":"eA=="}]})");
  // A header carried by the context wins over the client's own User-Agent, whatever the case of
  // its name.
  auto ctx = chat::WithRequestHeader(base::Background(), "user-agent", "Velisk/override");
  auto out = c->EditImage(ctx, std::string("\x89PNG", 4), "blur", 640, 480);
  ASSERT_TRUE(out.has_value()) << out.error().message();
  // The answer holds two pictures, and the first one is returned.
  EXPECT_EQ(*out, "PNGDATA");
  Json body = Json::parse(server.LastBody());
  EXPECT_EQ(body, Json({{"model", "velisk-cloud-pro"},
                        {"prompt", "blur"},
                        {"width", 640},
                        {"height", 480},
                        {"image", base::EncodeBase64("\x89PNG")}}));
  EXPECT_EQ(server.LastPath(), "/v1/images/edits");
  EXPECT_EQ(server.LastHeader("Authorization"), "Bearer sk");
  EXPECT_EQ(server.LastHeader("User-Agent"), "Velisk/override");

  auto bare = NewImageClient(server.URL(), "", "m", "");
  // Without a picture the "image" key is left out, not sent as null, and an empty key sends no
  // Authorization header.
  ASSERT_TRUE(bare->EditImage(base::Background(), std::nullopt, "draw", 1, 1).has_value());
  EXPECT_FALSE(Json::parse(server.LastBody()).contains("image"));
  EXPECT_EQ(server.LastHeader("Authorization"), "<none>");
}

TEST(ImageClient, Failures) {
  ScriptedServer server({"/v1/images/edits"});
  auto c = NewImageClient(server.URL(), "", "m", "");
  struct Case {
    int status;
    std::string body, error;
  };
  // An empty list, an empty picture and a reply that is not JSON all give the same message. For an
  // error status the server's own message is used when it has one, otherwise the status number.
  const std::vector<Case> cases = {
      {200, R"({"data":[]})", "image model: no image in the answer"},
      {200, R"({"data":[{"b64_json":""}]})", "image model: no image in the answer"},
      {200, "garbage", "image model: no image in the answer"},
      {402, R"({"error":{"message":"Insufficient credits"}})", "Insufficient credits"},
      {500, "<html>oops</html>", "image model: HTTP 500"},
      {200, R"({"data":[{"b64_json":"@@@@"}]})", "illegal base64 data at input byte 0"},
  };
  for (const Case& k : cases) {
    server.Reply(k.status, k.body);
    auto r = c->EditImage(base::Background(), std::nullopt, "p", 1, 1);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message(), k.error);
  }
  auto gone = NewImageClient("http://127.0.0.1:1", "", "m", "");
  auto r = gone->EditImage(base::Background(), std::nullopt, "p", 1, 1);
  ASSERT_FALSE(r.has_value());
  // Only the prefix is fixed, since the rest is the connection error's own text.
  EXPECT_EQ(r.error().message().rfind("image model: ", 0), 0u);
}

}  // namespace
}  // namespace velisk::provider
