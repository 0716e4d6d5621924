// Model sources and remote file sources: LLM endpoints with their models,
// user-added local model files, and file-source connections. Credentials
// (API keys, connection secrets) are sealed with the secret box.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/time.h"

namespace velisk::store {

struct RemoteEndpoint {
  std::string ID{};
  int64_t UserID = 0;
  std::string Name{};
  std::string Protocol{};
  std::string BaseURL{};
  std::string APIPath{};
  std::string APIKey{};  // readable in memory, sealed in the database
  base::Time CreatedAt{};
  base::Time UpdatedAt{};
};

struct RemoteModel {
  std::string EndpointID{};
  std::string ModelID{};
  std::string DisplayName{};
  bool Vision = false;
  bool Reasoning = false;
  bool Tools = false;
  bool Enabled = false;
};

struct RemoteModelWithEndpoint {
  RemoteEndpoint Endpoint{};
  RemoteModel Model{};
};

struct LocalModel {
  std::string ID{};
  int64_t UserID = 0;
  std::string Name{};
  std::string ModelPath{};
  std::string MmprojPath{};
  base::Time CreatedAt{};
  base::Time UpdatedAt{};
};

struct RemoteConfig {
  std::string Host{};
  int64_t Port = 0;
  std::string Username{};
  std::string BasePath{};
  std::string AuthMethod{};
  std::string AccountEmail{};
  std::string Tenant{};
  std::string SiteURL{};
  std::string DriveID{};
};

struct RemoteConnection {
  std::string ID{};
  int64_t UserID = 0;
  std::string Name{};
  std::string Provider{};
  RemoteConfig Config{};
  bool HasSecret = false;  // computed on read
  std::string Status{};
  base::Time CreatedAt{};
  base::Time UpdatedAt{};
};

// The prefix of a sealed API key in remote_endpoints.api_key; '$' never
// begins base64 text.
inline constexpr std::string_view kSealedKeyMarker = "$sealed1$";

base::OrderedJson ToJson(const RemoteEndpoint& e);
base::OrderedJson ToJson(const RemoteModel& m);
base::OrderedJson ToJson(const RemoteModelWithEndpoint& m);
base::OrderedJson ToJson(const LocalModel& m);
// Empty fields (and port 0) are left out.
base::OrderedJson ToJson(const RemoteConfig& c);
base::OrderedJson ToJson(const RemoteConnection& c);

}  // namespace velisk::store
