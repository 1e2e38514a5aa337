// One GET through the request layer, with everything a test compares: the status, the declared
// length, the body, and the request's or the body's error.
#pragma once

#include <cstdint>
#include <string>

#include "net/http.h"

namespace tolvaren::testing {

struct Fetched {
  int status = 0;
  int64_t length = 0;
  std::string body;
  std::string error;      // request error
  std::string readError;  // body error
};

inline Fetched fetch(http::Client& client, const std::string& url) {
  Fetched f;
  auto response = client.get(url);
  if (!response.ok()) {
    f.error = response.error().text();
    return f;
  }
  f.status = response->status;
  f.length = response->contentLength;
  if (Status s = response->body.readAll(f.body); !s) f.readError = s.error().text();
  return f;
}

}  // namespace tolvaren::testing
