// The transfer's and the login's steps, driven by reply codes alone: each
// row is a road through the steps and the answers the channel must carry out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ftp/LoginSequence.h"
#include "ftp/TransferSequence.h"

namespace {

using Kind = TransferAction::Kind;
using Step = TransferStep;

// One event on the channel's side: a reply, or what came of an answer.
struct Event {
  // The enumerators other than reply each stand for one call on the sequence, and feed() maps
  // them. For data_opened, data_failed, data_protected, listen_failed, accepted and abort nothing
  // but the enumerator matters; code and text stay at their defaults.
  enum What { reply, data_opened, data_failed, data_protected, abort, listening, listen_failed, accepted } what;
  // The reply code for a reply event, the listener's port for a listening event. feed() narrows it
  // to uint16_t in the second use, so a port given here has to lie within 0 to 65535.
  int code = 0;
  // The reply's text for a reply event, the listener's address for a listening event. It is a
  // borrowed pointer, so whatever is put here must outlive the table that holds the event; string
  // literals do.
  const char* text = "";
};

// The text may be left out where a road doesn't depend on it. Many roads feed a bare 227 and still
// expect open_data, so the steps are driven by the code here and the address in a passive reply is
// not what these rows check.
Event reply(int code, const char* text = "") { return {Event::reply, code, text}; }
const Event kOpened{Event::data_opened};
const Event kConnectFailed{Event::data_failed};
const Event kProtected{Event::data_protected};
const Event kAbort{Event::abort};
// The listener is up at 127.0.0.1:50000 (port 195 * 256 + 80), or at [::1].
const Event kListening{Event::listening, 50000, "127.0.0.1"};
// The colon form of the address is what leads to EPRT with family 2. The IPv6 roads leave
// extendedActive false and still expect EPRT, because PORT has no way to write such an address.
const Event kListeningIpv6{Event::listening, 50000, "::1"};
const Event kListenFailed{Event::listen_failed};
const Event kAccepted{Event::accepted};

// The answer to each event: its kind, and for a line the text that goes out.
struct Answer {
  // The action kind alone is compared for answers that carry no line. Follow-up fields of an
  // action, such as next, alone and the announced size, are checked by the separate tests further
  // down.
  Kind kind;
  // Empty means that the line is not compared at all, not that it must be empty. A row that
  // expects send_line should therefore spell out its text, or a wrong command would go unnoticed.
  std::string line = "";
  // The step the sequence must be in after it has answered the event, not the one in which the
  // event arrived. For example, the 227 that arrives in the passive step leaves it at passive, and
  // the step moves to command once kOpened follows.
  Step step;
};

// Turns one table event into the matching call on the sequence and hands back its answer. Each
// call advances the state in steps, so an event must be fed exactly once and in the order of the
// road.
TransferAction feed(TransferSequence& steps, const Event& event) {
  switch (event.what) {
    case Event::reply: return steps.onReply(event.code, event.text);
    case Event::data_opened: return steps.dataOpened();
    case Event::data_failed: return steps.dataFailed();
    case Event::data_protected: return steps.dataProtected();
    case Event::listening: return steps.listening(event.text, static_cast<uint16_t>(event.code));
    case Event::listen_failed: return steps.listenFailed();
    case Event::accepted: return steps.dataAccepted();
    // abort() returns a bool instead of an action, so its result is put in the form the rows
    // compare: true becomes a send_line with ABOR, false becomes wait. That lets a road state that
    // a second abort sends nothing, as the row after the first kAbort does.
    case Event::abort: {
      TransferAction a;
      a.kind = steps.abort() ? Kind::send_line : Kind::wait;
      if (a.kind == Kind::send_line) a.command = "ABOR";
      return a;
    }
  }
  // Every enumerator returns inside the switch. This return covers a value outside the
  // enumeration, so that no path leaves the function without a result.
  return TransferAction();
}

// Feeds each event and checks the answer and the step it leaves.
void walk(TransferSequence& steps, const std::vector<std::pair<Event, Answer>>& road, const char* what) {
  // The checks are EXPECT, so a mismatch doesn't stop the loop and later events are fed to a
  // sequence that has already left the road. When several events of one road fail, the lowest
  // index is the one to look at first.
  for (size_t i = 0; i < road.size(); ++i) {
    const Event& event = road[i].first;
    const Answer& expected = road[i].second;
    const TransferAction got = feed(steps, event);
    // Comparing the names, with a std::string on one side, compares text and makes a failure print
    // a readable action instead of a number.
    EXPECT_EQ(transferActionName(got.kind), std::string(transferActionName(expected.kind))) << what << ", event " << i;
    if (!expected.line.empty()) {
      // Command and argument are joined before the comparison, so a row such as "RETR f" fixes the
      // bytes that go out but not where the two parts are divided.
      EXPECT_EQ(got.command + got.argument, expected.line) << what << ", event " << i;
    }
    EXPECT_EQ(transferStepName(steps.step()), std::string(transferStepName(expected.step))) << what << ", event " << i;
  }
}

// One passive transfer: the fields of the plan that vary, the events that follow begin(), and the
// reply that must be left as the deciding one. The opening EPSV or PASV is not part of steps,
// since no event triggers it.
struct Road {
  const char* what;
  TransferKind kind;
  // Zero means a transfer from the start, and then no REST goes out: the plain download goes from
  // kOpened straight to RETR. With 42 the same event is answered by "REST 42", and RETR has to
  // wait for the 350.
  uint64_t restartAt;
  // Picks the opening command, EPSV when true and PASV when false. With it comes the reply that
  // counts: 229 opens data after EPSV, while a 227 at that point ends the transfer.
  bool epsv;
  bool protectsData;
  std::vector<std::pair<Event, Answer>> steps;
  int finalReply;  // what decides the transfer
};

// A reply is judged by the step it arrives in, so one code can have different results. In the
// abort road the 426 closes the data connection but the step stays aborting; the following 226 is
// just waited through, the 200 ends the exchange, and finalReply() is still 426. In the upload
// aborted after its confirmation the earlier 226 is kept in the same way, although 225 and 200
// come after it. A road whose data connection fails has no deciding reply and expects 0.
const Road kRoads[] = {
    {"a download", TransferKind::download, 0, false, false,
     {{reply(227, "(127,0,0,1,4,1)"), {Kind::open_data, "", Step::passive}},
      {kOpened, {Kind::send_line, "RETR f", Step::command}},
      {reply(150), {Kind::begin_data, "", Step::transferring}},
      {reply(226), {Kind::end, "", Step::ended}}},
     226},
    {"a resumed download", TransferKind::download, 42, false, false,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kOpened, {Kind::send_line, "REST 42", Step::restart}},
      {reply(350), {Kind::send_line, "RETR f", Step::command}},
      {reply(150), {Kind::begin_data, "", Step::transferring}},
      {reply(226), {Kind::end, "", Step::ended}}},
     226},
    {"REST refused before RETR: the download ends, the data connection closed", TransferKind::download, 42, false,
     false,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kOpened, {Kind::send_line, "REST 42", Step::restart}},
      {reply(502), {Kind::close_data, "", Step::ended}}},
     502},
    {"REST refused before STOR: appended with APPE", TransferKind::upload, 42, false, false,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kOpened, {Kind::send_line, "REST 42", Step::restart}},
      {reply(504), {Kind::send_line, "APPE f", Step::command}},
      {reply(150), {Kind::begin_data, "", Step::transferring}},
      {reply(226), {Kind::end, "", Step::ended}}},
     226},
    {"an upload", TransferKind::upload, 0, true, false,
     {{reply(229, "(|||4001|)"), {Kind::open_data, "", Step::extended_passive}},
      {kOpened, {Kind::send_line, "STOR f", Step::command}},
      {reply(125), {Kind::begin_data, "", Step::transferring}},
      {reply(226), {Kind::end, "", Step::ended}}},
     226},
    {"EPSV refused: PASV at once", TransferKind::listing, 0, true, false,
     {{reply(500), {Kind::send_passive, "PASV", Step::passive}},
      {reply(229), {Kind::end, "", Step::ended}}},  // no longer the passive reply
     229},
    {"EPSV answered by 227: not the passive reply", TransferKind::listing, 0, true, false,
     {{reply(227), {Kind::end, "", Step::ended}}},
     227},
    {"PASV refused: the exchange ends alone", TransferKind::download, 0, false, false,
     {{reply(425), {Kind::end, "", Step::ended}}},
     425},
    {"the data connection cannot be made", TransferKind::download, 0, false, false,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kConnectFailed, {Kind::end, "", Step::ended}}},
     0},
    {"426 after 150: the 426 decides and the data connection closes", TransferKind::download, 0, false, false,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kOpened, {Kind::send_line, "RETR f", Step::command}},
      {reply(150), {Kind::begin_data, "", Step::transferring}},
      {reply(426), {Kind::close_data, "", Step::ended}}},
     426},
    {"RETR refused", TransferKind::download, 0, false, false,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kOpened, {Kind::send_line, "RETR f", Step::command}},
      {reply(550), {Kind::close_data, "", Step::ended}}},
     550},
    {"a machine listing, protected", TransferKind::listing, 0, false, true,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kOpened, {Kind::send_line, "MLSD", Step::command}},
      {reply(110), {Kind::wait, "", Step::command}},
      {reply(150), {Kind::start_data_tls, "", Step::transferring}},
      {kProtected, {Kind::begin_data, "", Step::transferring}},
      {reply(150), {Kind::wait, "", Step::transferring}},  // a second one starts nothing
      {reply(226), {Kind::end, "", Step::ended}}},
     226},
    {"an abort: the first final reply decides, the NOOP's 200 ends", TransferKind::download, 0, false, false,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kOpened, {Kind::send_line, "RETR f", Step::command}},
      {reply(150), {Kind::begin_data, "", Step::transferring}},
      {kAbort, {Kind::send_line, "ABOR", Step::aborting}},
      {kAbort, {Kind::wait, "", Step::aborting}},  // once only
      {reply(150), {Kind::wait, "", Step::aborting}},
      {reply(426), {Kind::close_data, "", Step::aborting}},
      {reply(226), {Kind::wait, "", Step::aborting}},
      {reply(200), {Kind::end, "", Step::ended}}},
     426},
    {"an abort after the confirmation keeps it", TransferKind::upload, 0, false, false,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kOpened, {Kind::send_line, "STOR f", Step::command}},
      {reply(150), {Kind::begin_data, "", Step::transferring}},
      {reply(226), {Kind::end, "", Step::ended}},
      {kAbort, {Kind::send_line, "ABOR", Step::aborting}},
      {reply(225), {Kind::wait, "", Step::aborting}},
      {reply(200), {Kind::end, "", Step::ended}}},
     226},
};

// Each road gets a fresh sequence and plan, so nothing learned on one road, such as a refused
// EPSV, reaches the next.
TEST(TransferSequence, EachReplyGetsTheAnswerOfItsStep) {
  for (const Road& road : kRoads) {
    TransferSequence steps;
    TransferSequence::Plan plan;
    plan.kind = road.kind;
    // Set for every road, though it shows up just in the listing roads; downloads and uploads
    // expect RETR, STOR or APPE with the name instead.
    plan.listCommand = "MLSD";
    plan.name = "f";
    // Equal to name here, so these roads can't tell which of the two was sent. The test with the
    // name in two encodings settles that.
    plan.sentName = "f";
    plan.restartAt = road.restartAt;
    plan.extendedPassive = road.epsv;
    plan.protectsData = road.protectsData;
    const TransferAction first = steps.begin(plan);
    EXPECT_EQ(first.kind, Kind::send_passive) << road.what;
    EXPECT_EQ(first.command, road.epsv ? "EPSV" : "PASV") << road.what;
    walk(steps, road.steps, road.what);
    EXPECT_EQ(steps.finalReply(), road.finalReply) << road.what;
  }
}

// Active roads: the plan's data connection mode and what the steps answer.
struct ActiveRoad {
  const char* what;
  TransferKind kind;
  uint64_t restartAt;
  bool protectsData;
  // Matters for an IPv4 listener: true starts with EPRT and goes on to PORT when that is refused,
  // false starts with PORT. Over IPv6 a refused EPRT closes the data channel, as no second command
  // is left to try.
  bool extendedActive;   // FEAT listed EPRT
  // False plans an active transfer from the beginning, so begin() must answer listen. True plans a
  // passive one with the fallback allowed, so begin() must answer send_passive.
  bool automatic;        // passive first, active when that fails
  std::vector<std::pair<Event, Answer>> steps;
  // Zero for roads that stop before a final reply has decided anything. It is also zero after a
  // fallback: the 502 that refuses PASV in an automatic road leads to listen and is not kept as
  // the transfer's result.
  int finalReply;
  bool fellBack;
  // The default lets rows that begin with PASV, or that are active from the start, leave the field
  // out. It has to stay last for that, because the rows are filled in by position.
  bool epsv = false;  // FEAT listed EPSV
};

// The server's connection and its 150 may come in either order, and data begins once both are
// there. In the first road kAccepted is answered by wait and the 150 begins the data; in the
// protected listing the 150 is answered by wait and kAccepted starts TLS. Several roads stop while
// the transfer is still under way, since the step they are about has been reached by then.
const ActiveRoad kActiveRoads[] = {
    {"an active download: the connection comes before the 150", TransferKind::download, 0, false, false, false,
     {{kListening, {Kind::send_line, "PORT 127,0,0,1,195,80", Step::port}},
      {reply(200), {Kind::send_line, "RETR f", Step::command}},
      {kAccepted, {Kind::wait, "", Step::command}},
      {reply(150), {Kind::begin_data, "", Step::transferring}},
      {reply(226), {Kind::end, "", Step::ended}}},
     226, false},
    {"a protected listing whose connection comes after the 150", TransferKind::listing, 0, true, false, false,
     {{kListening, {Kind::send_line, "PORT 127,0,0,1,195,80", Step::port}},
      {reply(200), {Kind::send_line, "MLSD", Step::command}},
      {reply(150), {Kind::wait, "", Step::transferring}},
      {kAccepted, {Kind::start_data_tls, "", Step::transferring}},
      {kProtected, {Kind::begin_data, "", Step::transferring}},
      {reply(226), {Kind::end, "", Step::ended}}},
     226, false},
    {"a resumed upload: REST after the PORT", TransferKind::upload, 42, false, false, false,
     {{kListening, {Kind::send_line, "PORT 127,0,0,1,195,80", Step::port}},
      {reply(200), {Kind::send_line, "REST 42", Step::restart}},
      {reply(350), {Kind::send_line, "STOR f", Step::command}},
      {kAccepted, {Kind::wait, "", Step::command}},
      {reply(150), {Kind::begin_data, "", Step::transferring}},
      {reply(226), {Kind::end, "", Step::ended}}},
     226, false},
    {"IPv6 is announced with EPRT", TransferKind::download, 0, false, false, false,
     {{kListeningIpv6, {Kind::send_line, "EPRT |2|::1|50000|", Step::extended_port}},
      {reply(200), {Kind::send_line, "RETR f", Step::command}}},
     0, false},
    {"EPRT refused over IPv4: PORT at once", TransferKind::download, 0, false, true, false,
     {{kListening, {Kind::send_line, "EPRT |1|127.0.0.1|50000|", Step::extended_port}},
      {reply(500), {Kind::send_line, "PORT 127,0,0,1,195,80", Step::port}},
      {reply(200), {Kind::send_line, "RETR f", Step::command}}},
     0, false},
    {"EPRT refused over IPv6: nothing else can announce it", TransferKind::download, 0, false, false, false,
     {{kListeningIpv6, {Kind::send_line, "EPRT |2|::1|50000|", Step::extended_port}},
      {reply(522), {Kind::close_data, "", Step::ended}}},
     522, false},
    {"PORT refused: the waiting data channel closes", TransferKind::listing, 0, false, false, false,
     {{kListening, {Kind::send_line, "PORT 127,0,0,1,195,80", Step::port}},
      {reply(501), {Kind::close_data, "", Step::ended}}},
     501, false},
    {"the server cannot connect", TransferKind::download, 0, false, false, false,
     {{kListening, {Kind::send_line, "PORT 127,0,0,1,195,80", Step::port}},
      {reply(200), {Kind::send_line, "RETR f", Step::command}},
      {reply(425), {Kind::close_data, "", Step::ended}}},
     425, false},
    {"no listener", TransferKind::download, 0, false, false, false,
     {{kListenFailed, {Kind::end, "", Step::ended}}},
     0, false},
    {"automatic: PASV refused, then active", TransferKind::listing, 0, false, false, true,
     {{reply(502), {Kind::listen, "", Step::port}},
      {kListening, {Kind::send_line, "PORT 127,0,0,1,195,80", Step::port}},
      {reply(200), {Kind::send_line, "MLSD", Step::command}}},
     0, true},
    {"automatic: the passive connection fails, then active", TransferKind::download, 0, false, false, true,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kConnectFailed, {Kind::listen, "", Step::port}},
      {kListening, {Kind::send_line, "PORT 127,0,0,1,195,80", Step::port}}},
     0, true},
    {"automatic: EPSV refused for now, then active", TransferKind::listing, 0, false, false, true,
     {{reply(425), {Kind::listen, "", Step::port}}},
     0, true, true},
    {"automatic: passive works", TransferKind::download, 0, false, false, true,
     {{reply(227), {Kind::open_data, "", Step::passive}},
      {kOpened, {Kind::send_line, "RETR f", Step::command}}},
     0, false},
};

// Builds the plan from the row, checks the first action by itself and then walks the events, as
// the passive test does. Afterwards it also checks what the sequence reports about the mode it
// ended up in.
TEST(TransferSequence, ActiveConnectionsAnnounceTheListenerAndWaitForTheServer) {
  for (const ActiveRoad& road : kActiveRoads) {
    TransferSequence steps;
    TransferSequence::Plan plan;
    plan.kind = road.kind;
    plan.listCommand = "MLSD";
    plan.name = "f";
    plan.sentName = "f";
    plan.restartAt = road.restartAt;
    plan.protectsData = road.protectsData;
    plan.extendedActive = road.extendedActive;
    // active and fallBackToActive are set as opposites, so a road is either active from the start
    // or passive with the fallback allowed. Passive without a fallback is covered by kRoads.
    plan.active = !road.automatic;
    plan.fallBackToActive = road.automatic;
    plan.extendedPassive = road.epsv;
    const TransferAction first = steps.begin(plan);
    EXPECT_EQ(transferActionName(first.kind),
              std::string(transferActionName(road.automatic ? Kind::send_passive : Kind::listen)))
        << road.what;
    walk(steps, road.steps, road.what);
    EXPECT_EQ(steps.finalReply(), road.finalReply) << road.what;
    EXPECT_EQ(steps.fellBackToActive(), road.fellBack) << road.what;
    // The mode must read as active when it was planned so or when the fallback was taken. The one
    // combination that yields false is an automatic road whose passive connection works.
    EXPECT_EQ(steps.active(), !road.automatic || road.fellBack) << road.what;
  }
}

// Checks the alone flag on the action that ends a transfer. It must be true when the end comes
// before a data connection was made, and false when one was opened, whether the transfer was then
// refused or confirmed.
TEST(TransferSequence, AnEndWithoutADataConnectionWaitsForNoDataParty) {
  struct Case {
    const char* what;
    std::vector<Event> events;
    bool alone;
  } cases[] = {
      {"PASV refused", {reply(500)}, true},
      {"connect failed", {reply(227), kConnectFailed}, true},
      {"a refusal after the connect", {reply(227), kOpened, reply(550)}, false},
      {"a confirmation", {reply(227), kOpened, reply(150), reply(226)}, false},
  };
  for (const Case& c : cases) {
    TransferSequence steps;
    TransferSequence::Plan plan;
    plan.kind = TransferKind::download;
    plan.name = "f";
    steps.begin(plan);
    TransferAction last;
    // Each answer overwrites the one before, so the checks below look at the action for the last
    // event, the one meant to end the transfer.
    for (const Event& event : c.events) last = feed(steps, event);
    // An end comes in two forms: end itself, or close_data with end as the action to follow. The
    // next field has to be looked at because close_data alone doesn't prove an end; during an
    // abort it is answered while the sequence still waits for more replies.
    const bool ends = last.kind == Kind::end || (last.kind == Kind::close_data && last.next == Kind::end);
    EXPECT_TRUE(ends) << c.what;
    EXPECT_EQ(last.alone, c.alone) << c.what;
  }
}

// Covers the byte count read from the text of a 150 and the mark that it was announced after a
// restart. The mark needs both a count and a nonzero offset: 12345 bytes at offset 100 is marked,
// the same text at offset 0 is not, and neither is a text without a count at offset 100.
TEST(TransferSequence, TheSizeOfA150IsMarkedAsSentAfterARest) {
  struct Case {
    const char* text;
    uint64_t restartAt;
    // Kept apart from size because zero is a valid count: "(0 bytes)" is announced with size 0,
    // while a text without a usable count also has size 0 but is not announced.
    bool announced;
    uint64_t size;
  } cases[] = {
      {"Opening BINARY mode data connection for f (12345 bytes)", 0, true, 12345},
      {"Opening BINARY mode data connection for f (12345 bytes)", 100, true, 12345},
      {"Opening BINARY mode data connection for f", 0, false, 0},
      {"Accepted data connection", 100, false, 0},
      {"Opening data connection (12a45 bytes)", 0, false, 0},
      {"(0 bytes)", 0, true, 0},
      // The largest count there is, and one past it: no wrapped count.
      {"Opening BINARY mode data connection for f (18446744073709551615 bytes)", 0, true, UINT64_MAX},
      {"Opening BINARY mode data connection for f (18446744073709551616 bytes)", 0, false, 0},
      {"Opening BINARY mode data connection for f (99999999999999999999 bytes)", 100, false, 0},
  };
  for (const Case& c : cases) {
    // With protected data the 150 is answered by start_data_tls, and the size is checked on the
    // later action from dataProtected(). Running each case both ways shows that the count read
    // from the reply survives that extra step.
    for (bool secure : {false, true}) {
      TransferSequence steps;
      TransferSequence::Plan plan;
      plan.kind = TransferKind::download;
      plan.name = "f";
      plan.restartAt = c.restartAt;
      plan.protectsData = secure;
      steps.begin(plan);
      steps.onReply(227, "");
      steps.dataOpened();
      // REST goes out just for a nonzero offset, so the 350 that answers it may be fed in that
      // case alone. Without a restart the sequence is already waiting for the reply to RETR.
      if (c.restartAt > 0) steps.onReply(350, "");
      TransferAction begin = steps.onReply(150, c.text);
      if (secure) {
        // ASSERT leaves the whole test at the first failure, so the remaining cases don't run. The
        // size fields below are worth checking only on a begin_data action.
        ASSERT_EQ(begin.kind, Kind::start_data_tls) << c.text;
        begin = steps.dataProtected();
      }
      ASSERT_EQ(begin.kind, Kind::begin_data) << c.text;
      EXPECT_EQ(begin.sizeAnnounced, c.announced) << c.text;
      // For the count one past UINT64_MAX, arithmetic that wraps would also give 0, so this check
      // has to be read together with the announced flag above, which must be false.
      EXPECT_EQ(begin.announcedSize, c.size) << c.text;
      EXPECT_EQ(begin.announcedAfterRestart, c.announced && c.restartAt > 0) << c.text;
    }
  }
}

// Gives the two forms of the name different bytes and takes the upload through a refused REST, so
// that one action shows both which form is sent and which is displayed.
TEST(TransferSequence, TheNameGoesOutInTheServersFormAndIsShownInTheHosts) {
  TransferSequence steps;
  TransferSequence::Plan plan;
  plan.kind = TransferKind::upload;
  // A hex escape takes in every hex digit that follows it. The "s" is not one, so the escape ends
  // after E4; a name continuing with a letter from a to f would need the literal split.
  plan.name = "K\xE4se";           // the host's code page
  plan.sentName = "K\xC3\xA4se";  // UTF-8, as the server names it
  // Any nonzero offset would do. It makes dataOpened() answer with REST, so that the 502 below
  // refuses the REST and the upload goes on with APPE.
  plan.restartAt = 7;
  steps.begin(plan);
  steps.onReply(227, "");
  steps.dataOpened();
  const TransferAction append = steps.onReply(502, "REST not here");
  EXPECT_EQ(append.command + append.argument, "APPE K\xC3\xA4se");
  EXPECT_EQ(append.shown, "APPE K\xE4se");
  EXPECT_TRUE(steps.restRefused());
  EXPECT_TRUE(steps.appending());
}

// After the refusal the same sequence goes on with PASV, which shows in the reply it accepts: the
// 227 now opens data, whereas a 227 given in answer to EPSV ends the transfer.
TEST(TransferSequence, EpsvRefusedOnceStaysOffAndIsNamed) {
  TransferSequence steps;
  TransferSequence::Plan plan;
  plan.kind = TransferKind::listing;
  plan.listCommand = "LIST";
  plan.extendedPassive = true;
  steps.begin(plan);
  const TransferAction fallback = steps.onReply(502, "EPSV not understood");
  EXPECT_FALSE(steps.extendedPassive());
  // Looks for the code and text inside the note, so the words around them may change without
  // breaking this test.
  EXPECT_NE(fallback.note.find("502 EPSV not understood"), std::string::npos) << fallback.note;
  EXPECT_EQ(steps.onReply(227, "").kind, Kind::open_data);
  // The command comes from the plan's listCommand; the other tests set MLSD, this one LIST, and
  // the fallback to PASV must not lose it.
  EXPECT_EQ(steps.dataOpened().command, "LIST");
}

// ---------------------------------------------------------------- login

using LKind = LoginAction::Kind;

// One reply to the login and what must follow: the action, its command and the step afterwards.
// Unlike the transfer rows, an empty command here is compared too, so it states that the action
// carries no command text.
struct LoginRow {
  int code;
  LKind kind;
  const char* command;
  LoginStep step;
};

struct LoginRoad {
  const char* what;
  TlsMode tls;
  std::vector<LoginRow> rows;
};

// Each code answers the command that the row before it sent. After a start_tls row the next code
// answers USER, because the test reports the finished handshake itself: with AUTH TLS the 331
// after the 234 is the reply to USER, not to AUTH. The same 331 given directly to AUTH is a
// failure, and so is a second 331 once the password has gone out.
const LoginRoad kLoginRoads[] = {
    {"plain, with a password",
     TlsMode::kNone,
     {{220, LKind::send_user, "", LoginStep::user},
      {331, LKind::send_password, "", LoginStep::pass},
      {230, LKind::send_pwd, "", LoginStep::pwd},
      {257, LKind::done, "", LoginStep::done}}},
    {"plain, no password needed", TlsMode::kNone,
     {{120, LKind::wait, "", LoginStep::greeting},
      {220, LKind::send_user, "", LoginStep::user},
      {232, LKind::send_pwd, "", LoginStep::pwd},
      {150, LKind::wait, "", LoginStep::pwd},
      {550, LKind::done, "", LoginStep::done}}},  // no directory named: still logged in
    {"AUTH TLS with protected data",
     TlsMode::kAuthTlsSecure,
     {{220, LKind::send_line, "AUTH TLS", LoginStep::auth},
      {234, LKind::start_tls, "", LoginStep::auth},
      {331, LKind::send_password, "", LoginStep::pass},
      {202, LKind::send_line, "PBSZ 0", LoginStep::pbsz},
      {200, LKind::send_line, "PROT P", LoginStep::prot},
      {200, LKind::send_pwd, "", LoginStep::pwd}}},
    {"AUTH SSL", TlsMode::kAuthSsl, {{220, LKind::send_line, "AUTH SSL", LoginStep::auth}}},
    {"AUTH TLS, data in the clear: no PBSZ", TlsMode::kAuthTls,
     {{220, LKind::send_line, "AUTH TLS", LoginStep::auth},
      {234, LKind::start_tls, "", LoginStep::auth},
      {230, LKind::send_pwd, "", LoginStep::pwd}}},
    {"implicit TLS: protected data without AUTH", TlsMode::kImplicit,
     {{220, LKind::send_user, "", LoginStep::user},
      {230, LKind::send_line, "PBSZ 0", LoginStep::pbsz}}},
    {"TLS refused: nothing more in the clear, not even for a 331", TlsMode::kAuthTls,
     {{220, LKind::send_line, "AUTH TLS", LoginStep::auth}, {331, LKind::fail, "", LoginStep::failed}}},
    {"a greeting other than 220", TlsMode::kNone, {{421, LKind::fail, "", LoginStep::failed}}},
    {"an account asked for", TlsMode::kNone,
     {{220, LKind::send_user, "", LoginStep::user}, {332, LKind::fail, "", LoginStep::failed}}},
    {"a password refused", TlsMode::kNone,
     {{220, LKind::send_user, "", LoginStep::user},
      {331, LKind::send_password, "", LoginStep::pass},
      {530, LKind::fail, "", LoginStep::failed}}},
    {"a reply meant for another step", TlsMode::kNone,
     {{220, LKind::send_user, "", LoginStep::user},
      {331, LKind::send_password, "", LoginStep::pass},
      {331, LKind::fail, "", LoginStep::failed}}},
    {"PROT refused", TlsMode::kImplicit,
     {{220, LKind::send_user, "", LoginStep::user},
      {230, LKind::send_line, "PBSZ 0", LoginStep::pbsz},
      {200, LKind::send_line, "PROT P", LoginStep::prot},
      {534, LKind::fail, "", LoginStep::failed}}},
};

TEST(LoginSequence, EachStepTakesOnlyTheRepliesToItsOwnCommand) {
  for (const LoginRoad& road : kLoginRoads) {
    LoginSequence login;
    login.begin(road.tls);
    for (size_t i = 0; i < road.rows.size(); ++i) {
      const LoginRow& row = road.rows[i];
      LoginAction got = login.onReply(row.code, "text");
      // The end of the handshake is not a reply, so it has no row. The step must still be the
      // row's while TLS is starting; then tlsStarted() has to answer send_user and move to the
      // user step.
      if (got.kind == LKind::start_tls) {
        EXPECT_EQ(login.step(), row.step) << road.what << ", row " << i;
        got = login.tlsStarted();
        EXPECT_EQ(got.kind, LKind::send_user) << road.what << ", row " << i;
        EXPECT_EQ(login.step(), LoginStep::user) << road.what << ", row " << i;
        // got now holds the answer to the handshake, not to the row's reply, so the comparisons
        // below would not fit it.
        continue;
      }
      EXPECT_EQ(loginActionName(got.kind), std::string(loginActionName(row.kind))) << road.what << ", row " << i;
      EXPECT_EQ(got.command, row.command) << road.what << ", row " << i;
      EXPECT_EQ(loginStepName(login.step()), std::string(loginStepName(row.step))) << road.what << ", row " << i;
    }
  }
}

// The 220 moves the login on to USER, so the 530 is the reply to that command and the note must
// name USER. The note is compared whole: code, text and command.
TEST(LoginSequence, AFailureNamesTheReplyAndTheStep) {
  LoginSequence login;
  login.begin(TlsMode::kNone);
  login.onReply(220, "hello");
  const LoginAction failed = login.onReply(530, "Not logged in");
  EXPECT_EQ(failed.note, "the server answered 530 Not logged in to USER");
  EXPECT_FALSE(login.completed());
}

// Only a 257 yields a base path, taken from between the quotes; with no closing quote the rest of
// the text counts, so "\"/open" gives /open. A 257 without quotes and a 500 with them both leave
// it empty.
TEST(LoginSequence, ThePwdReplyNamesTheBasePath) {
  struct Case {
    int code;
    const char* text;
    const char* base;
  } cases[] = {
      {257, "\"/home/u\" is the current directory", "/home/u"},
      {257, "\"/open", "/open"},
      {257, "no quotes", ""},
      {500, "\"/not/this\"", ""},
  };
  for (const Case& c : cases) {
    LoginSequence login;
    login.begin(TlsMode::kNone);
    login.onReply(220, "");
    // A 230 in answer to USER means no password is needed, which takes the login straight to PWD.
    // The reply fed in the check below is therefore the one to PWD.
    login.onReply(230, "");
    EXPECT_EQ(login.onReply(c.code, c.text).kind, LKind::done) << c.text;
    EXPECT_EQ(login.basePath(), c.base) << c.text;
    // The login counts as completed for all the cases, including the refused PWD; a missing base
    // path is not a failed login.
    EXPECT_TRUE(login.completed()) << c.text;
  }
}

}  // namespace
