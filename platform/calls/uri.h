// An RFC 3986 parse of an address (uriparser), owned for as long as its parts are read.
#pragma once

#include <uriparser/Uri.h>

#include <string>
#include <string_view>

namespace vtl {

class ParsedUri {
 public:
  explicit ParsedUri(std::string_view address) : text_(address) {
    const char* errorPos = nullptr;
    ok_ = uriParseSingleUriA(&uri_, text_.c_str(), &errorPos) == URI_SUCCESS;
  }
  ~ParsedUri() {
    if (ok_) uriFreeUriMembersA(&uri_);
  }
  ParsedUri(const ParsedUri&) = delete;
  ParsedUri& operator=(const ParsedUri&) = delete;

  bool ok() const { return ok_; }
  const UriUriA& uri() const { return uri_; }
  // A bracketed host: an IPv6 literal or a future IP literal.
  bool bracketedHost() const {
    return uri_.hostData.ip6 != nullptr || uri_.hostData.ipFuture.first != nullptr;
  }

  static std::string text(const UriTextRangeA& range) {
    if (range.first == nullptr || range.afterLast == nullptr) return {};
    return std::string(range.first, range.afterLast);
  }

 private:
  std::string text_;  // uriparser's ranges point into it
  UriUriA uri_{};
  bool ok_ = false;
};

}  // namespace vtl
