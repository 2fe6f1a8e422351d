#pragma once
// The demo account of "./orva.sh run": user "demo" of domain "demo",
// password "demo123", with folders and files of its own, a folder shared by
// a second user and a group folder. Seeded once, into a new data folder.
#include <cstdint>

#include "testserver/test_server.h"

namespace testserver {

constexpr const char* kDemoDomain = "demo";
constexpr const char* kDemoUser = "demo";
constexpr const char* kDemoPassword = "demo123";

// The demo user's id; the account and its files are made when missing.
int64_t seedDemo(TestServer& server);

}  // namespace testserver
