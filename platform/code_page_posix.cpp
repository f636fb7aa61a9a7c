#include "platform/code_page.h"

#include <errno.h>
#include <iconv.h>

#include <vector>

namespace {

const iconv_t kNotOpen = reinterpret_cast<iconv_t>(-1);

// Runs `cd` over `in`. A byte that starts no sequence it can convert is
// `replacement` in the result (or ends the conversion when there is none).
bool convert(iconv_t cd, const std::string& in, std::string& out, const char* replacement) {
  out.clear();
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  bool exact = true;
  std::vector<char> buffer(in.size() * 4 + 16);
  char* source = const_cast<char*>(in.data());
  size_t left = in.size();
  while (left > 0) {
    char* target = buffer.data();
    size_t room = buffer.size();
    const size_t done = iconv(cd, &source, &left, &target, &room);
    out.append(buffer.data(), static_cast<size_t>(target - buffer.data()));
    if (done != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ, or EINVAL for a sequence cut off at the end.
    exact = false;
    if (!replacement) return false;
    out += replacement;
    ++source;
    --left;
  }
  char* target = buffer.data();
  size_t room = buffer.size();
  // Pages with shift states end in their initial state.
  if (iconv(cd, nullptr, nullptr, &target, &room) != static_cast<size_t>(-1))
    out.append(buffer.data(), static_cast<size_t>(target - buffer.data()));
  return exact;
}

}  // namespace

struct CodePage::Converters {
  iconv_t toUtf8 = kNotOpen;
  iconv_t fromUtf8 = kNotOpen;
  ~Converters() {
    if (toUtf8 != kNotOpen) iconv_close(toUtf8);
    if (fromUtf8 != kNotOpen) iconv_close(fromUtf8);
  }
};

std::unique_ptr<CodePage> CodePage::openOnSystem(const std::string& name) {
  // iconv takes "" for the locale's page and "//" suffixes that change what
  // a conversion does; neither names one page.
  if (name.empty() || name.find('/') != std::string::npos) return nullptr;
  auto converters = std::make_unique<Converters>();
  converters->toUtf8 = iconv_open("UTF-8", name.c_str());
  converters->fromUtf8 = iconv_open(name.c_str(), "UTF-8");
  if (converters->toUtf8 == kNotOpen || converters->fromUtf8 == kNotOpen) return nullptr;
  return std::unique_ptr<CodePage>(new CodePage(name, std::move(converters)));
}

CodePage::CodePage(const std::string& name, std::unique_ptr<Converters> converters)
    : mName(name), mConverters(std::move(converters)) {}

CodePage::~CodePage() = default;

bool CodePage::toUtf8(const std::string& bytes, std::string& utf8) const {
  return convert(mConverters->toUtf8, bytes, utf8, "?");
}

bool CodePage::fromUtf8(const std::string& utf8, std::string& bytes) const {
  return convert(mConverters->fromUtf8, utf8, bytes, nullptr);
}
