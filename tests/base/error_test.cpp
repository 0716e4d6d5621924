/*
 * Checks how errors gather text and stay recognisable as they are wrapped, extended and joined. Is
 * matches by identity and As finds a typed payload, and both must work through any of the nestings
 * built here.
 */
#include "base/error.h"

#include <gtest/gtest.h>

namespace velisk::base {
namespace {

const Error ErrBroken = Error::Fixed("broken");

struct HttpStatus {
  int code;
};

TEST(Error, TextAndIdentityThroughThreeWraps) {
  Error e = Wrap("load profile", Wrap("query", Wrap("step", ErrBroken)));
  EXPECT_EQ(e.message(), "load profile: query: step: broken");
  EXPECT_TRUE(Is(e, ErrBroken));
  EXPECT_FALSE(Is(e, ErrNotFound));
  // An error with the same text is a different error.
  EXPECT_FALSE(Is(e, Error("broken")));
}

TEST(Error, PayloadFoundAlongTheChain) {
  Error e = Wrap("call", Error::WithPayload("status 500", HttpStatus{500}));
  ASSERT_NE(e.As<HttpStatus>(), nullptr);
  EXPECT_EQ(e.As<HttpStatus>()->code, 500);
  EXPECT_EQ(Error("plain").As<HttpStatus>(), nullptr);
}

TEST(Error, ExtendKeepsTheCauseFirst) {
  // Extend adds its text after the cause while Wrap puts its own in front, so "broken" ends up in
  // the middle.
  Error e = Wrap("detect", Extend(ErrBroken, "connection refused"));
  EXPECT_EQ(e.message(), "detect: broken: connection refused");
  EXPECT_TRUE(Is(e, ErrBroken));
}

TEST(Error, JoinMatchesEither) {
  // The payload sits in the second branch, so the search must not stop at the first.
  Error j = Join(Wrap("a", ErrBroken), Error::WithPayload("b", HttpStatus{404}));
  EXPECT_EQ(j.message(), "a: broken\nb");
  EXPECT_TRUE(Is(j, ErrBroken));
  EXPECT_EQ(j.As<HttpStatus>()->code, 404);
  EXPECT_TRUE(Is(Wrap("outer", j), ErrBroken));
}

TEST(Error, WithCauseKeepsTextAndChain) {
  // The given text replaces that of the cause, which stays reachable only through the chain.
  Error e = WithCause("broken (twice) — retry", Error::WithPayload("b", HttpStatus{502}));
  EXPECT_EQ(e.message(), "broken (twice) — retry");
  EXPECT_EQ(e.As<HttpStatus>()->code, 502);
  EXPECT_TRUE(Is(Wrap("outer", WithCause("x", ErrBroken)), ErrBroken));
}

TEST(Error, ResultHelpers) {
  auto f = [](bool ok) -> Result<int> {
    // FailWrap's result converts to a failed Result<int>.
    if (!ok) return FailWrap("parse", ErrNotFound);
    return 7;
  };
  EXPECT_EQ(*f(true), 7);
  EXPECT_EQ(f(false).error().message(), "parse: not found");
  EXPECT_TRUE(Is(f(false).error(), ErrNotFound));
}

}  // namespace
}  // namespace velisk::base
