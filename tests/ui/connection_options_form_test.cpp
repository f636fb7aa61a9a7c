// The options page's rules, and the options crossing the dialog protocol:
// unusable values go and come back as read, and an answer that carries no
// options leaves the record's as they are.
#include <gtest/gtest.h>

#include "connections/connection_options_attributes.h"
#include "ui/connection_options_form.h"
#include "ui/dialog_protocol.h"
#include "ui/edited_connections.h"

namespace {

namespace form = connection_options_form;

// A form that passes the check. The three choices set here are optional values, and leaving one of
// them unset is a problem of its own, as two rows below show.
form::Values valid() {
  form::Values v;
  v.dataConnection = DataConnection::kPassive;
  v.proxyType = ProxyType::kNone;
  v.listing = ListingMethod::kAuto;
  return v;
}

TEST(ConnectionOptionsForm, ChecksEachFieldAsTheFileWould) {
  const struct {
    const char* what;
    // The lambdas capture nothing, so they fit a plain function pointer. Each changes a valid form
    // just enough for one fault, so the field reported can only come from that change.
    void (*change)(form::Values&);
    form::Field field;
  } cases[] = {
      {"valid", [](form::Values&) {}, form::Field::kNone},
      {"range", [](form::Values& v) { v.activePorts = "50000-50100"; }, form::Field::kNone},
      {"range backwards", [](form::Values& v) { v.activePorts = "50100-50000"; }, form::Field::kActivePorts},
      {"range with port 0", [](form::Values& v) { v.activePorts = "0-100"; }, form::Field::kActivePorts},
      {"one port", [](form::Values& v) { v.activePorts = "50000"; }, form::Field::kActivePorts},
      {"IPv6 address", [](form::Values& v) { v.activeAddress = "2001:db8::1"; }, form::Field::kNone},
      {"host name as address", [](form::Values& v) { v.activeAddress = "me.example"; }, form::Field::kActiveAddress},
      {"proxy without host", [](form::Values& v) { v.proxyType = ProxyType::kHttp; }, form::Field::kProxyHost},
      {"proxy port 0",
       [](form::Values& v) {
         // Type and host are filled in so that port 0 is the only thing wrong; without a host, the
         // check would name the host field, as in the row before.
         v.proxyType = ProxyType::kHttp;
         v.proxyHost = "p";
         v.proxyPort = "0";
       },
       form::Field::kProxyPort},
      {"no data connection chosen", [](form::Values& v) { v.dataConnection.reset(); }, form::Field::kDataConnection},
      {"no listing chosen", [](form::Values& v) { v.listing.reset(); }, form::Field::kListing},
      {"a code page typed", [](form::Values& v) { v.encoding = "KOI8-R"; }, form::Field::kNone},
      {"no code page typed", [](form::Values& v) { v.encoding = ""; }, form::Field::kEncoding},
      {"an unknown code page", [](form::Values& v) { v.encoding = "KOI9"; }, form::Field::kEncoding},
      {"a page no command fits", [](form::Values& v) { v.encoding = "UTF-16"; }, form::Field::kEncoding},
  };
  for (const auto& c : cases) {
    form::Values v = valid();
    c.change(v);
    const form::Problem problem = form::check(v);
    EXPECT_EQ(problem.field, c.field) << c.what << ": " << problem.text;
    // A problem converts to true exactly when it names a field, which lets callers write if
    // (problem).
    EXPECT_EQ(static_cast<bool>(problem), c.field != form::Field::kNone) << c.what;
  }
}

TEST(ConnectionOptionsForm, ShowsUnusableTextsAndStoringReplacesThem) {
  CConnectionMetadata record;
  record.setSession("s");
  connection_options_attributes::UnusableTexts unusable;
  // The reader asks for each attribute by name, and a null pointer says that it is absent. "9-1"
  // runs backwards and "MLSD" is no listing it accepts, so both texts end up in `unusable` instead
  // of in the options.
  ConnectionOptions options = connection_options_attributes::read(
      [](const char* name) -> const char* {
        if (std::string(name) == "active_ports") return "9-1";
        if (std::string(name) == "listing") return "MLSD";
        return nullptr;
      },
      &unusable);
  record.setOptions(options);
  record.setUnusableOptionTexts(unusable);
  record.setUndecodableProxyPassword("{kestrel}stored");
  EXPECT_NE(record.whyUnusable(), "");
  form::Values shown = form::valuesOf(record);
  // A text field can show the unusable text for the user to correct. The listing is a choice with
  // no entry for "MLSD", so it appears as not chosen, and the check fails until both are dealt
  // with.
  EXPECT_EQ(shown.activePorts, "9-1");
  EXPECT_FALSE(shown.listing);
  EXPECT_TRUE(form::check(shown));

  shown.activePorts = "1-9";
  shown.listing = ListingMethod::kList;
  shown.proxyPassword = "new";
  ASSERT_FALSE(form::check(shown));
  // Runs only on values that passed the check. Storing takes the two new values, clears the texts
  // kept as unusable, and lets the newly typed password displace the one that could not be
  // decoded, so no reason is left to call the record unusable.
  form::store(shown, record);
  EXPECT_TRUE(record.getUnusableOptionTexts().empty());
  EXPECT_EQ(record.getOptions().activePortLast, 9);
  EXPECT_EQ(record.getOptions().listing, ListingMethod::kList);
  EXPECT_EQ(record.getUndecodableProxyPassword(), "");
  EXPECT_EQ(record.whyUnusable(), "");
}

TEST(ConnectionOptionsProtocol, OptionsCrossThePipeAndComeBackAsTheyWent) {
  CConnectionMetadata record;
  record.setSession("s");
  record.setHost("h");
  record.setUsername("u");
  ConnectionOptions options;
  options.proxyType = ProxyType::kSocks5;
  options.proxyHost = "socks";
  options.proxyPassword = "pp";
  // The newline inside the value checks that a field's end is found by its length and not by the
  // next line break.
  options.postLogin = "SITE A\nSITE B";
  options.encoding = "ISO-8859-5";
  record.setOptions(options);
  record.setUnusableOptionTexts({{"keep_alive", "maybe"}});

  dialog::Answer answer{dialog::Outcome::Close, {describeConnection(1, record)}};
  std::optional<dialog::Answer> decoded = dialog::decodeAnswer(dialog::encodeAnswer(answer));
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->records.size(), 1u);
  // Starts empty, so whatever matches below must have come through the encoded message.
  CConnectionMetadata copy;
  copyEditedRecord(copy, decoded->records[0]);
  EXPECT_EQ(copy.getOptions(), options);
  EXPECT_EQ(copy.getUnusableOptionTexts(), record.getUnusableOptionTexts());

  // Without option fields (an answer of a helper that does not know them)
  // the record keeps its own.
  dialog::RecordData bare = describeConnection(1, record);
  // With the options reset, the message has no option fields at all. `copy` still holds those from
  // the first round, and they must not be overwritten with defaults.
  bare.options.reset();
  decoded = dialog::decodeAnswer(dialog::encodeAnswer(dialog::Answer{dialog::Outcome::Close, {bare}}));
  ASSERT_TRUE(decoded);
  copyEditedRecord(copy, decoded->records[0]);
  EXPECT_EQ(copy.getOptions(), options);

  // Options cut short are no answer.
  dialog::Fields fields{{"result", "close"}, {"record", "1"}, {"session", "s"}, {"host", "h"}, {"port", "21"},
                        {"port-text", ""}, {"username", "u"}, {"password", ""}, {"type", "NONE"}, {"global", "false"},
                        {"data-connection", "active"}};
  EXPECT_FALSE(dialog::decodeAnswer(dialog::encodeMessage(fields)));
}

}  // namespace
