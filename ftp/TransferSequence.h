// The steps of one listing, download or upload on the control connection,
// and what each reply asks of the channel next. No socket, no reactor: the
// channel carries out each answer (sends the line, opens or closes the data
// connection) and reports back what came of it, which brings the next one.
//
// The road: EPSV (or PASV) -> the data connection -> REST n (a resumed
// transfer) -> LIST/MLSD/RETR/STOR/APPE -> 150 -> data -> the final reply.
// Active: the client listens -> PORT (or EPRT) -> REST n -> the command ->
// the server connects, before or after its 150 -> data -> the final reply.
// An abort (ABOR, then NOOP as a fence) may come in at any step once data
// flows; the NOOP's 200 ends it.
#pragma once

#include <cstdint>
#include <string>

enum class TransferKind { listing, download, upload };

enum class TransferStep {
  extended_passive,  // "EPSV" sent
  passive,           // "PASV" sent
  port,              // listening, "PORT" sent
  extended_port,     // listening, "EPRT" sent
  restart,           // the data connection is open, "REST n" sent
  command,           // the data connection is open, the transfer's command sent
  transferring,      // 150 or 125 in: the data flows
  aborting,          // "ABOR" and "NOOP" sent, the NOOP's reply not yet in
  ended,             // the final reply is in, or the exchange gave up
};

const char* transferStepName(TransferStep step);

// What the channel does next.
struct TransferAction {
  enum class Kind {
    send_passive,    // `command` ("EPSV" or "PASV"): the exchange waits for the reply and the data's end
    listen,          // listen for the server's data connection; then listening() or listenFailed()
    send_line,       // `command` + `argument`
    open_data,       // connect to the port of this reply; then dataOpened() or dataFailed()
    start_data_tls,  // TLS on the data connection; then dataProtected() when it holds
    begin_data,      // the data may flow (the download's file, the upload's first bytes)
    close_data,      // the data connection has nothing more to give; then `next`
    wait,            // more replies belong to this exchange
    end,             // this reply was the control connection's last of the exchange
  };

  Kind kind = Kind::wait;
  std::string command;
  // send_line: in the server's form.
  std::string argument;
  // send_line: the line as the host log shows it, when that is not
  // command + argument (a name in the host's form).
  std::string shown;
  // A line for the host log, or empty.
  std::string note;
  // close_data: wait or end.
  Kind next = Kind::end;
  // end: no data connection was made, so none will report its end.
  bool alone = false;
  // begin_data: the size the 150 named (sizeAnnounced). After a REST
  // (announcedAfterRestart) servers count either the whole file or what is
  // left of it.
  bool sizeAnnounced = false;
  bool announcedAfterRestart = false;
  uint64_t announcedSize = 0;
};

const char* transferActionName(TransferAction::Kind kind);

class TransferSequence {
 public:
  struct Plan {
    TransferKind kind = TransferKind::listing;
    // The listing's command ("LIST" or "MLSD").
    std::string listCommand;
    // A transfer's file: as the host names it (log lines, progress) and as
    // it goes to the server with "RETR"/"STOR"/"APPE".
    std::string name;
    std::string sentName;
    uint64_t restartAt = 0;  // above 0: "REST restartAt" before the command
    bool extendedPassive = false;
    bool protectsData = false;
    // The client listens and announces itself with PORT, or with EPRT
    // (`extendedActive`, and always for an IPv6 address).
    bool active = false;
    bool extendedActive = false;
    // Passive, but a refused PASV or a passive data connection that cannot
    // be made turns this transfer and the connection's later ones active.
    bool fallBackToActive = false;
  };

  // Ended, until begin().
  TransferSequence() = default;

  // A fresh transfer: forgets the last one and answers with the passive command.
  TransferAction begin(Plan plan);
  TransferAction onReply(int code, const std::string& text);
  // What came of open_data.
  TransferAction dataOpened();
  TransferAction dataFailed();
  // What came of listen: the address and port to announce, or no listener.
  TransferAction listening(const std::string& address, uint16_t port);
  TransferAction listenFailed();
  // The server's active data connection has arrived.
  TransferAction dataAccepted();
  // start_data_tls held.
  TransferAction dataProtected();
  // The data side asks to stop: true when ABOR must go out now, false while
  // an abort already runs.
  bool abort();
  // The server is closing (421): its reply is the transfer's last.
  void serverClosing(int code);
  // The control connection closed: nothing more comes.
  void connectionClosed();

  TransferStep step() const { return mStep; }
  TransferKind kind() const { return mPlan.kind; }
  const std::string& name() const { return mPlan.name; }
  uint64_t restartAt() const { return mPlan.restartAt; }
  bool machineListing() const { return mPlan.listCommand == "MLSD"; }
  // EPSV is still what this connection uses (a refusal turns it off).
  bool extendedPassive() const { return mPlan.extendedPassive; }
  // Active data connections, and EPRT for them (a refusal turns it off).
  bool active() const { return mPlan.active; }
  bool extendedActive() const { return mPlan.extendedActive; }
  // This transfer gave up passive for active.
  bool fellBackToActive() const { return mFellBack; }
  // A refused PASV or a failed passive data connection would still turn
  // this transfer active.
  bool mayFallBackToActive() const { return mPlan.fallBackToActive; }
  // The final reply that decides the transfer (the first one in an abort), 0
  // when none came.
  int finalReply() const { return mFinalReply; }
  // 150 or 125 came.
  bool began() const { return mBegan; }
  // A data connection was tried.
  bool dataTried() const { return mDataTried; }
  // It could not be made (dataFailed()).
  bool dataRefused() const { return mDataRefused; }
  // The server refused the REST (the upload then continues with APPE).
  bool restRefused() const { return mRestRefused; }
  bool appending() const { return mAppend; }

 private:
  TransferAction finalReplyIn(int code);
  // The data connection is open (passive) or announced (active).
  TransferAction dataReady();
  TransferAction switchToActive(const std::string& why);
  // No data connection: the exchange ends with no data party.
  TransferAction dataFailedAlone();
  TransferAction transferCommand();
  TransferAction abortReply(int code);

  Plan mPlan;
  TransferStep mStep = TransferStep::ended;
  int mFinalReply = 0;
  bool mBegan = false;
  bool mDataTried = false;
  bool mDataConnected = false;  // opened, or accepted
  bool mFellBack = false;
  std::string mListenAddress;  // announced, for a PORT after a refused EPRT
  uint16_t mListenPort = 0;
  bool mDataRefused = false;
  bool mRestRefused = false;
  bool mAppend = false;
  bool mSizeAnnounced = false;  // the 150 named a byte count
  uint64_t mAnnouncedSize = 0;
};
