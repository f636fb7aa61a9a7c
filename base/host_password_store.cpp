/*
 * Carries every password operation to the host's crypt callback through call(), which prefers the
 * wide form and falls back to the 8-bit one. The setters fill one shared record under a mutex;
 * call() works on a copy of it, so the lock is not held while the host runs and perhaps questions
 * the user. Names and values travel in buffers that are zeroed on destruction, and the host's
 * result number becomes an Answer.
 */
#include "base/host_password_store.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "platform/host_text.h"

namespace host_password_store {

namespace {

// Room for a password the host gives back, terminator included.
constexpr int kSecretUnits = 1024;

struct Store {
  int pluginNr = 0;
  int cryptoNr = 0;
  int flags = 0;
  host::CryptCallback narrow = nullptr;
  host::CryptCallbackW wide = nullptr;
};

std::mutex gLock;
Store gStore;

Store current() {
  std::lock_guard<std::mutex> hold(gLock);
  return gStore;
}

// The host's results, as probed: 0 done, 2 nothing there while its master
// password is not entered, 3 no such name, 6 the user cancelled the
// master-password question.
Answer answerOf(int result) {
  switch (result) {
    case host::kFileOk: return Answer::kOk;
    // Both results share one answer, so a caller cannot tell a missing name from a master password
    // not entered; describe() therefore mentions both.
    case host::kFileNotFound:
    case host::kFileReadError: return Answer::kNotFound;
    case host::kFileNotSupported: return Answer::kCancelled;
    default: return Answer::kFailed;
  }
}

// Overwritten before it is freed: a password passes through it.
template <class Unit>
class SecretBuffer {
 public:
  // Sized for the text plus terminator, or atLeast if that is larger. Eight characters with
  // atLeast 0 give 9 units and a capacity of 8; with 1024 they give 1024 units and a capacity of
  // 1023.
  explicit SecretBuffer(const std::basic_string<Unit>& text, size_t atLeast)
      : mUnits(std::max(text.size() + 1, atLeast), Unit(0)) {
    std::copy(text.begin(), text.end(), mUnits.begin());
  }
  ~SecretBuffer() {
    // Volatile keeps the optimizer from dropping writes to memory that is about to be freed.
    volatile Unit* unit = mUnits.data();
    for (size_t i = 0; i < mUnits.size(); ++i) unit[i] = Unit(0);
  }
  SecretBuffer(const SecretBuffer&) = delete;
  SecretBuffer& operator=(const SecretBuffer&) = delete;
  Unit* data() { return mUnits.data(); }
  int capacity() const { return static_cast<int>(mUnits.size()) - 1; }
  // Always terminated, whatever the host wrote.
  std::basic_string<Unit> text() {
    // The forced zero stops the string constructor inside the buffer, which is why this method is
    // not const.
    mUnits.back() = Unit(0);
    return std::basic_string<Unit>(mUnits.data());
  }

 private:
  std::vector<Unit> mUnits;
};

// One call of the host's store; `value` is the password or the new name, and
// receives what a load brought back.
Answer call(host::CryptMode mode, const std::string& name, std::string& value) {
  // One snapshot, so the callback, its numbers and the flags belong to the same moment even if a
  // setter runs during the call.
  const Store store = current();
  if (store.wide) {
    SecretBuffer<char16_t> wideName(host_text::toUtf16(name), 0);
    // Passes the value in and takes a loaded password out, hence the minimum size even when the
    // value is empty.
    SecretBuffer<char16_t> wideValue(host_text::toUtf16(value), kSecretUnits);
    const int result = store.wide(store.pluginNr, store.cryptoNr, mode, host::asWide(wideName.data()),
                                  host::asWide(wideValue.data()), wideValue.capacity());
    const Answer answer = answerOf(result);
    // Only a successful load writes to value; in the other modes it keeps what the caller passed.
    if (answer == Answer::kOk && (mode == host::kCryptLoad || mode == host::kCryptLoadNoUi)) {
      const std::u16string loaded = wideValue.text();
      // A password that cannot be converted counts as failed although the host reported success.
      if (!host_text::fromUtf16(loaded.c_str(), value)) return Answer::kFailed;
    }
    return answer;
  }
  if (store.narrow) {
    SecretBuffer<char> narrowName(name, 0);
    SecretBuffer<char> narrowValue(value, kSecretUnits);
    const int result =
        store.narrow(store.pluginNr, store.cryptoNr, mode, narrowName.data(), narrowValue.data(), narrowValue.capacity());
    const Answer answer = answerOf(result);
    if (answer == Answer::kOk && (mode == host::kCryptLoad || mode == host::kCryptLoadNoUi)) value = narrowValue.text();
    return answer;
  }
  return Answer::kUnavailable;
}

}  // namespace

void setCallback(int pluginNr, host::CryptCallback callback, int cryptoNr, int flags) {
  std::lock_guard<std::mutex> hold(gLock);
  // Replaces the 8-bit callback alone; a wide one already stored stays and is still preferred. The
  // numbers and flags are shared by both forms, so the later setter decides them.
  gStore.pluginNr = pluginNr;
  gStore.narrow = callback;
  gStore.cryptoNr = cryptoNr;
  gStore.flags = flags;
}

void setCallbackW(int pluginNr, host::CryptCallbackW callback, int cryptoNr, int flags) {
  std::lock_guard<std::mutex> hold(gLock);
  gStore.pluginNr = pluginNr;
  gStore.wide = callback;
  gStore.cryptoNr = cryptoNr;
  gStore.flags = flags;
}

void forget() {
  std::lock_guard<std::mutex> hold(gLock);
  // Resets the flags along with both pointers: available() and masterPasswordSet() turn false, and
  // further operations answer kUnavailable.
  gStore = Store();
}

bool available() {
  const Store store = current();
  return store.wide || store.narrow;
}

// Reflects the flags last handed over; the host is not asked again.
bool masterPasswordSet() { return (current().flags & host::kCryptMasterPasswordSet) != 0; }

Answer save(const std::string& name, const std::string& secret) {
  std::string value = secret;
  const Answer answer = call(host::kCryptSave, name, value);
  std::fill(value.begin(), value.end(), '\0');
  return answer;
}

Answer load(const std::string& name, bool mayAsk, std::string* secret) {
  std::string value;
  const Answer answer = call(mayAsk ? host::kCryptLoad : host::kCryptLoadNoUi, name, value);
  // Any other answer leaves *secret untouched, so the caller must check the answer before using
  // it.
  if (answer == Answer::kOk) *secret = value;
  std::fill(value.begin(), value.end(), '\0');
  return answer;
}

Answer copy(const std::string& from, const std::string& to) {
  // call() needs a modifiable value, though in this mode it only reads the new name.
  std::string target = to;
  return call(host::kCryptCopy, from, target);
}

Answer move(const std::string& from, const std::string& to) {
  std::string target = to;
  return call(host::kCryptMove, from, target);
}

Answer remove(const std::string& name) {
  std::string none;
  return call(host::kCryptDelete, name, none);
}

std::string describe(Answer answer) {
  switch (answer) {
    case Answer::kOk: return "done";
    case Answer::kNotFound:
      return "the host's password store has no password under this name, or its master password was not entered";
    case Answer::kCancelled: return "the host's master password was not entered";
    case Answer::kFailed: return "the host's password store refused it";
    case Answer::kUnavailable: return "this host offers no password store";
  }
  // Reached only by a value outside the enumeration; leaving out a default lets the compiler warn
  // about an unhandled enumerator.
  return "";
}

}  // namespace host_password_store
