/*
 * Judges a failed login by its reply code first; only a 530 goes on to the text, which must match
 * both word lists.
 */
#include "ftp/connection_limit.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <string>

namespace connection_limit {
namespace {

bool containsAny(const std::string& text, std::initializer_list<const char*> words) {
  return std::any_of(words.begin(), words.end(),
                     [&](const char* word) { return text.find(word) != std::string::npos; });
}

}  // namespace

bool refusedForLimit(const ExchangeResult& login) {
  if (login.why() != ExchangeResult::Why::kReply) return false;
  if (login.code() == 421) return true;
  if (login.code() != 530) return false;
  std::string text = login.text();
  // The listed words are lower case and find() is case-sensitive, so "Too many connections" would
  // miss "too many" without this.
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  // "530 Login incorrect" names a user too: only a count of them is a limit.
  return containsAny(text, {"connection", "client", "user", "login"}) &&
         containsAny(text, {"too many", "maximum", "limit", "already"});
}

}  // namespace connection_limit
