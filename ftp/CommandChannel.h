// The event handler of one FTP control connection: reads the server's
// replies, hands each to the handler of the current state, sends the next
// command, opens the passive data connections and ends each exchange.
//
// The class is spread over files of one concern each: CommandChannel.cpp
// (lifetime, sending, the exchange and its barrier), CommandChannelReplies.cpp
// (reading and queueing replies), CommandChannelLogin.cpp (the login states),
// CommandChannelCommands.cpp (simple commands) and CommandChannelData.cpp
// (data channels, TLS on them, abort and the transfer's result). What the
// login and a transfer do at each reply is decided apart, without a socket
// (LoginSequence, TransferSequence); the channel carries out the answers.
// ReplyLimits holds the deadlines and counters of a command's reply.
//
// Lifetime: created and owned by the session (CFTPConnection), which deletes
// it; a closed connection leaves the object in place (isConnected() false)
// until then. Data channels are owned by the reactor machinery once
// connected and delete themselves; the channel owns their connectors.
// Everything runs on the thread that runs runExchange(), on the reactor the
// session hands over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ace/INET_Addr.h"
#include "ace/Svc_Handler.h"
#include "ace/Synch_Traits.h"
#include "wire/ACE_SSL_SOCK_Connector2.h"
#include "wire/ACE_SSL_SOCK_Stream2.h"
#include "wire/CommandChannelStub.h"
#include "base/EndRequest.h"
#include "base/ServerCertificateCheck.h"
#include "ftp/ExchangeResult.h"
#include "ftp/LoginSequence.h"
#include "ftp/RemoteName.h"
#include "ftp/ReplyEcho.h"
#include "ftp/ReplyLimits.h"
#include "ftp/ReplyReader.h"
#include "ftp/TransferSequence.h"
#include "ftp/SessionSettings.h"
#include "platform/host_abi.h"
#include "base/DirEntry.h"
#include "transfer/ActiveDataListener.h"
#include "transfer/DataOutcome.h"

class CTCCallbacks;
class PasvDataChannel;
class DownloadTarget;
class UploadSource;

enum class ChannelState {
  login,             // greeting to "PASS"/"PBSZ"/"PROT"
  logging_in,        // "PWD" sent
  logged_in,         // between exchanges
  directory_change,  // "CWD" sent
  directory_list,    // "PASV"/"LIST"
  simple_command,    // MKD, RMD, DELE, SITE, TYPE, RNFR, RNTO, SIZE
  get_file,          // "PASV"/"RETR"
  put_file,          // "PASV"/"STOR"
  failed,            // login refused or certificate rejected
};

const char* channelStateName(ChannelState state);

class ServerNameCodec;

class CommandChannel : public ACE_Svc_Handler<ACE_SSL_SOCK_Stream2, ACE_MT_SYNCH>, public CommandChannelStub {
 public:
  typedef ACE_Svc_Handler<ACE_SSL_SOCK_Stream2, ACE_MT_SYNCH> Base;

  // The channel and its data channels run on `reactor` (not owned). The
  // default is for ACE_Connector's template only, which never creates one
  // here: the session hands in each channel it connects.
  explicit CommandChannel(ACE_Reactor* reactor = nullptr);
  ~CommandChannel() override;

  // Host, user, password and security type of the session.
  void setConnection(const SessionSettings& settings) { mSettings = settings; }
  // Not owned; outlives the channel.
  void setCallbacks(CTCCallbacks* callbacks) { mCallbacks = callbacks; }
  // The session's end from another thread (not owned; outlives the
  // channel): once ended, the exchange loop drops both connections at its
  // next turn, sending nothing more, and the exchange fails as a broken one.
  void setEndRequest(const EndRequest* end) { mEndRequest = end; }
  // The TLS context of data connections (not owned; outlives the channel).
  void setDataContext(ACE_SSL_Context* context) { mData.context = context; }
  void setControlConnector(ACE_SSL_SOCK_Connector2* connector);
  // Asked after the handshake that follows "AUTH"; the login fails when it
  // answers false.
  void setCertificateCheck(ServerCertificateCheck check) { mCertificateCheck = std::move(check); }

  // ACE_Svc_Handler.
  int open(void* argument) override;
  int handle_input(ACE_HANDLE handle) override;
  int handle_output(ACE_HANDLE handle) override;
  int handle_close(ACE_HANDLE handle, ACE_Reactor_Mask mask) override;

  // CommandChannelStub, for the data channel of the current exchange.
  void abort(int result) override;
  void Barrier() override;
  bool operationEnded() const override { return mEndRequest && mEndRequest->ended(); }

  // Runs the reactor until the current exchange has ended and returns its
  // result: ok, or why not (the reply that refused it, the time limit ran
  // out, "... timed out" in the host log, the connection closed, TLS, the
  // local file). After a command that sent nothing it returns at once with
  // why. A connection lost on the way is never ok.
  ExchangeResult runExchange();

  // Reads and discards whatever the server sent since the last exchange
  // (a late reply, a 421 before an idle close, the close itself), so the
  // next command gets its own reply. Returns isConnected().
  bool drainPending();
  // Takes the channel out of the reactor and closes the control connection
  // (and a data connection still open). No "QUIT".
  void closeConnection();
  // closeConnection() without a byte more to the server: TLS is dropped
  // without close_notify, here and on a data connection still open.
  void abandonConnection();

  // Under TLS 1.3 each protected data connection resumes with a ticket of
  // its own (vsftpd and proftpd take each ticket once), and proftpd issues
  // none on an upload's connection. True when the data connections have been
  // resuming and no unused ticket is left: only a new login brings more.
  bool needsFreshTlsSession() const;
  // The password of the last login, as stored or as answered at the prompt.
  const std::string& loginPassword() const { return mSettings.password; }

  // The login reached its end (the reply to "PWD") and the connection is up.
  bool isConnected() const;
  bool loginCompleted() const { return mLogin.completed(); }
  const std::string& getBasePath() const { return mLogin.basePath(); }
  // The last exchange succeeded (for a listing or a transfer: it arrived
  // whole and the server confirmed it).
  bool succeeded() const { return mExchange.result.isOk(); }
  // The code of the reply that decided the last exchange, 0 when none did.
  int getResult() const { return mExchange.result.code(); }

  // Commands. Each starts one exchange (the caller then calls runExchange)
  // and returns false, having sent nothing, when its argument holds a line
  // break or the connection is gone. A RemoteName goes out in the server's
  // form it carries (none made: nothing is sent); other arguments are
  // converted here.
  bool changeDirectory(const std::string& path);
  bool simpleCommand(const std::string& command, const std::string& argument, int expectedCode);
  bool makeDirectory(const RemoteName& name);
  bool removeDirectory(const RemoteName& name);
  bool deleteFile(const RemoteName& name);
  bool site(const std::string& text);
  bool sendType(const std::string& type);
  bool sendSize(const RemoteName& name);
  // "MLST": the facts of one file on the lines of the 250 reply (lines()).
  bool sendFileFacts(const RemoteName& name);
  enum class RenameResult { kRenamed, kSourceRefused, kTargetRefused };
  struct Renamed {
    RenameResult step;
    ExchangeResult result;  // of the last exchange that ran
  };
  // Runs both exchanges itself.
  Renamed rename(const std::string& from, const std::string& to);

  // The listing's command: "LIST", "MLSD", or "LIST -a" (hidden entries too).
  enum class ListingCommand { kList, kMlsd, kListAll };
  bool listDirectory(DirEntryList* target, ListingCommand command = ListingCommand::kList);
  // The command of the last listing started ("MLSD", "LIST", "LIST -a").
  const std::string& lastListCommand() const { return mLastListCommand; }

  // "FEAT"; the exchange's result holds the lines the server listed.
  bool requestFeatures();

  // Data connections start with "EPSV" (the port alone, RFC 2428) instead of
  // "PASV". A server that refuses EPSV gets PASV at once and for the rest of
  // the connection.
  void setExtendedPassive(bool on) { mData.extendedPassive = on; }
  bool extendedPassive() const { return mData.extendedPassive; }
  // Active data connections are announced with "EPRT" rather than "PORT"
  // (always for an IPv6 address). A server that refuses EPRT gets PORT at
  // once and for the rest of the connection.
  void setExtendedActive(bool on) { mData.extendedActive = on; }
  // The settings' data connections are automatic and an earlier transfer of
  // the session (on this connection or an earlier one) went active: every
  // transfer is active from now on. Set again on each new channel.
  void useActiveFromNowOn() { mData.activeFromNowOn = true; }
  bool activeFromNowOn() const { return mData.activeFromNowOn; }
  // From here on, command arguments go to the server in its form for names
  // (not owned; none: as they are). Set after the login.
  void setNameCodec(const ServerNameCodec* names) { mNames = names; }
  // Downloads into `target`, which the caller owns and keeps beyond the
  // exchange (a transfer that broke off may be continued into it). With
  // `restartAt` above 0 the bytes are appended after "REST restartAt" has
  // been accepted with 350; a refused REST fails the download.
  bool startGet(const RemoteName& name, DownloadTarget& target, const host::RemoteInfo* info,
                uint64_t restartAt = 0);
  // Uploads `source` (opened by the caller, which owns it) from where it
  // stands. With `restartAt` above 0 the remote file is continued: "REST
  // restartAt" then "STOR", or "APPE" when the server refuses that REST.
  bool startPut(const RemoteName& name, UploadSource& source, uint64_t restartAt = 0);
  // The exchange's result tells whether the REST was refused, the transfer
  // began, its final reply and what became of the local file.

 private:
  std::string mLastListCommand;
  // ---- replies (CommandChannelReplies.cpp)
  // How a read of everything that was there ended.
  // kMore: one read's share was taken and TLS holds more.
  enum class Received { kAll, kMore, kClosed, kClosedAfterReplies, kOverflow };
  // Reads what the server has sent (and TLS has buffered) without waiting,
  // logs it and appends the complete reply lines to `lines`. With
  // `wholeBacklog` it reads until nothing is left; otherwise a short read
  // ends it and what is still on its way comes at the next event.
  // On kOverflow, *bound says which bound the server's text went past.
  Received receiveReplies(std::vector<std::string>& lines, bool wholeBacklog, std::string* bound = nullptr);
  bool handleReply(int code, const std::string& text);
  // The server went past a bound (`bound`, for the error line); the caller closes.
  void reportBound(const std::string& bound);

  // ---- login (CommandChannelLogin.cpp)
  bool handle_login(int code, const std::string& text);
  bool handle_logging_in(int code, const std::string& text);
  bool handle_logged_in(int code, const std::string& text);
  // Carries out the login's answer to a reply; false when the login has
  // ended (complete or failed).
  bool answerLogin(int code, const std::string& text);
  bool sendUser();
  bool sendPassword();
  void sendPwd();
  // The 234: TLS on the control connection, the certificate.
  bool startControlTls();
  bool sendLoginLine(const std::string& command);
  void loginFailed(const std::string& why, ExchangeResult failure);

  // ---- simple commands (CommandChannelCommands.cpp)
  // A simple command with the server's form of `name` as its argument.
  bool namedCommand(const std::string& command, const RemoteName& name, int expectedCode);
  bool handle_directory_change(int code, const std::string& text);
  bool handle_simple_command(int code, const std::string& text);

  // ---- data channels (CommandChannelData.cpp)
  bool handle_directory_list(int code, const std::string& text);
  bool handle_get_file(int code, const std::string& text);
  bool handle_put_file(int code, const std::string& text);
  // Shared by the three transfer states: a switch on the answers of the
  // transfer's steps.
  bool handleTransferReply(int code, const std::string& text);
  // The data side of a transfer may flow now.
  void beginData(const TransferAction& action);
  // The passive command the transfer's steps chose ("EPSV" or "PASV"); the
  // exchange then waits for its final reply and the data channel's end.
  void sendPasv(const std::string& command);
  // Creates the data channel of the current kind and connects it to the
  // control connection's peer at the port of the 227 or 229 reply (through
  // a tunnelling proxy: the server's name at that port, by the proxy).
  bool openDataChannel(int code, const std::string& text);
  // A data channel of one kind, handed to `setup`, made the current one.
  template <class Channel, class Setup>
  Channel* newDataChannel(Setup setup);
  // Connects `channel` to `address`, through a tunnelling proxy to the
  // server at `port`; -1 when the connect failed (the connector has closed
  // the channel then).
  template <class Channel>
  int connectDataChannel(Channel* channel, const ACE_INET_Addr& address, uint16_t port);
  // Creates the data channel of the current kind, set up but not connected,
  // and hands it to `use`; its result, or -1 outside a transfer.
  template <class Use>
  int withNewDataChannel(Use use);
  // The data channel of the current kind, waiting for the server to connect.
  void newWaitingDataChannel();
  // Carries out the transfer's answers from `action` on until one waits for
  // the server; false when the control side's part of the exchange is over.
  // `code` and `text`: the reply that brought `action` (0 at the start).
  // `step`: the step before `action` (for the log).
  bool carryOut(TransferAction action, TransferStep step, int code, const std::string& text);

  // ---- active data connections (CommandChannelActive.cpp)
  // Listens for the server's data connection where the settings say, with
  // the data channel of the current kind waiting for it; false, reported,
  // when no listener could be opened.
  bool listenForData();
  // What the listener reports: the server's connection, or none in time.
  void dataArrived(ACE_HANDLE handle);
  void noDataConnection();
  // The listener of the running exchange stops (an active exchange ends).
  void closeListener();

  // TLS on the data connection (for the types that protect data), resuming
  // the control connection's session.
  bool startDataTls();
  void closeDataChannel();
  void destroyConnectors();
  bool protectsData() const;
  void decideTransferResult();
  // An error line for the host when the transfer that just ended failed.
  void reportTransferFailure(const char* what, int reply, const LocalFileOutcome& local);
  // Why the transfer that just ended failed, for the host log.
  std::string failureCause(int reply) const;

  // ---- exchanges and sending (CommandChannel.cpp)
  bool sendLine(const std::string& command, const std::string& argument);
  // sendLine() for an argument in the server's form already.
  bool sendServerLine(const std::string& command, const std::string& argument);
  // The argument holds no line break and the connection is up; otherwise
  // the exchange has failed (not sent, closed).
  bool lineAllowed(const std::string& command, const std::string& argument);
  bool sendRaw(const std::string& bytes);
  void beginExchange(ChannelState state);
  // The only writer of mState.
  void setState(ChannelState state);
  // One party of the exchange is done; ends it when none is left.
  void countDown();
  void endExchange();
  // The exchange ended without its normal end (closed, timed out): decides
  // the transfer that was running as failed.
  void endExchangeBroken();
  // The exchange has failed; the first failure of an exchange is its result.
  void noteFailure(ExchangeResult failure);
  // The result of the listing or transfer that just ended, from what became
  // of its local side and the transfer's final reply.
  void recordTransferResult(int reply, const LocalFileOutcome& local);
  bool inTransfer() const;
  // The DataOutcome of the listing or transfer running, or null.
  const DataOutcome* currentOutcome() const;
  DataOutcome* currentOutcome();

  // ---- limits (CommandChannel.cpp)
  // A command went out: its final reply is awaited from now on.
  void armReplyLimit();
  bool replyLimitRuns() const;
  bool loginRuns() const;
  // The session was ended from another thread: reported, the exchange
  // failed and both connections dropped.
  bool endedFromOutside();
  // A limit has run out (the host log says which); the caller closes.
  bool limitReached();

  // One read takes at most this much; the rest comes at the next event.
  static constexpr size_t kMaxBytesPerRead = 256 * 1024;

  // The current listing or transfer: its steps and where its data goes;
  // reset as each begins.
  struct Transfer {
    TransferSequence steps;
    const host::RemoteInfo* remoteInfo = nullptr;
    DirEntryList* listTarget = nullptr;
    DataOutcome listOutcome;
    DownloadTarget* download = nullptr;  // owned by the session
    UploadSource* upload = nullptr;      // owned by the session
    int abortResult = 0;                 // the first abort's result
  };
  // Begins the exchange of a listing or transfer: `transfer` holds where its
  // data goes, `plan` its commands (a download's or upload's file: `name`).
  // Sends the passive command; false, with nothing sent, when the
  // connection is gone or `name` has no server form.
  bool startTransfer(ChannelState state, Transfer transfer, TransferSequence::Plan plan, const RemoteName* name);

  // The bookkeeping of the exchange that runs (or ran last).
  struct Exchange {
    int barrierCount = 0;  // parties still to finish
    bool running = false;  // runExchange's loop runs
    bool ended = false;
    int expectedCode = 0;  // a simple command's success
    std::string lastText;  // of the last final reply
    ExchangeResult result;
  };

  // The connector of the current data channel, whatever its kind.
  struct DataConnector {
    virtual ~DataConnector() = default;
    virtual ACE_SSL_SOCK_Connector2& tls() = 0;
  };
  template <class Channel>
  struct DataConnectorOf;

  // The data connections: the current one, its connector, their TLS.
  struct DataLink {
    PasvDataChannel* channel = nullptr;
    std::unique_ptr<DataConnector> connector;
    ACE_SSL_Context* context = nullptr;  // not owned
    // The certificate the control connection presented and the user
    // accepted; every protected data connection must present the same.
    struct X509Free {
      void operator()(X509* certificate) const { X509_free(certificate); }
    };
    std::unique_ptr<X509, X509Free> controlCertificate;
    bool sessionResumed = false;  // the last protected data connection resumed
    // "EPSV" rather than "PASV" (RFC 2428).
    bool extendedPassive = false;
    // Active: the listener of the running exchange (until the next one), the
    // address it announced, "EPRT" rather than "PORT", and whether an
    // automatic session has gone active.
    std::unique_ptr<ActiveDataListener> listener;
    std::string announcedAddress;
    bool extendedActive = false;
    bool activeFromNowOn = false;
  };

  SessionSettings mSettings;
  CTCCallbacks* mCallbacks = nullptr;
  const EndRequest* mEndRequest = nullptr;
  ServerCertificateCheck mCertificateCheck;
  ACE_SSL_SOCK_Connector2* mControlConnector = nullptr;
  const ServerNameCodec* mNames = nullptr;
  ReplyReader mReader;
  ReplyEcho mEcho;
  ReplyLimits mLimits;  // on ftp_limits::limitClock()
  LoginSequence mLogin;
  Transfer mTransfer;
  Exchange mExchange;
  DataLink mData;
  ChannelState mState = ChannelState::login;
  bool mClosed = true;
};
