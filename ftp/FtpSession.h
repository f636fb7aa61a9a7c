// What the dispatcher needs of one FTP session. CFTPConnection is the real
// one; tests of the dispatcher use a fake. Every operation blocks until its
// exchange with the server has ended.
//
// Remote paths are relative to the connection's root, use "/" and never
// begin with "/". Operations other than connect/disconnect reconnect first
// when the control connection has closed, and raise ConnectFailed when that
// fails; they never throw anything else.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/host_abi.h"
#include "base/EndRequest.h"
#include "base/DirEntry.h"
#include "base/ServerCertificateCheck.h"
#include "ftp/ExchangeResult.h"

class ACE_Reactor;
class CConnectionMetadata;
class CTCCallbacks;

class FtpSession {
 public:
  virtual ~FtpSession() = default;

  // 0 connected and logged in, -1 failed (reason in the host log).
  virtual int connect() = 0;
  // Closes the control connection without a goodbye. Returns 0.
  virtual int disconnect() = 0;
  // For the library's unload, where the host may be exiting: closes the
  // connections with not a byte more to the server (no QUIT, no TLS
  // close_notify), so that the session can then be freed.
  virtual void abandon() = 0;
  // May be called from any thread while another runs an operation on the
  // session (the library's unload, Disconnect of every connection): the
  // running exchange ends at once as a broken one, with not a byte more to
  // the server, and every later operation fails without reconnecting.
  virtual void endFromOutside(EndReason why) { (void)why; }

  // Appends the entries of the directory to the list.
  // 1 when the list holds at least one entry afterwards, 0 when it is empty,
  // -1 when the listing failed (refused CWD, broken data connection, time
  // limit); a failure has been written to the host log.
  virtual int getDirectoryList(const std::string& path, DirEntryList& list) = 0;

  // Host file result codes (host::FileResult). GetFile returns kFileExists
  // when anything is at the local path (a link too) and flags are exactly 0
  // or exactly 4. With the resume flag an existing local file is continued
  // from its size ("REST"); otherwise the download replaces the local file
  // only once the server has confirmed it. The local file gets the record's
  // time; the server is asked ("MDTM") when the record has none, or with
  // askServerTime (the listing gave the day alone).
  virtual int GetFile(const std::string& remote, const std::string& local, int flags,
                      const host::RemoteInfo* info, bool askServerTime = false) = 0;
  virtual int PutFile(const std::string& remote, const std::string& local, int flags) = 0;

  virtual bool makeDirectory(const std::string& path) = 0;
  virtual bool removeDirectory(const std::string& path) = 0;
  virtual bool deleteFile(const std::string& path) = 0;
  // kFileOk, kFileNotFound when "RNFR" is refused, kFileWriteError otherwise.
  virtual int renameFile(const std::string& from, const std::string& to) = 0;
  // "SITE <command> <base path joined with path>"; true on 200.
  virtual bool site(const std::string& command, const std::string& path) = 0;
  virtual void setTransferType(const std::string& type) = 0;
  // Sends one command line as given (the caller has refused line breaks and
  // commands that would upset the session) and writes the reply to the host
  // log. True on a 2xx reply.
  virtual bool quote(const std::string& command) = 0;

  enum class DirectoryTarget {
    kInside,          // `resolved`: the directory below the base path ("" for the base)
    kOutside,         // `resolved`: the server's absolute path, outside the base path
    kNotADirectory,   // the server refused the "CWD"
    kFailed,          // the exchange failed (written to the host log)
  };
  // Where a "CWD" to the path takes the server (its "PWD" after it); the
  // server is then sent back to the directory the session was in.
  virtual DirectoryTarget resolveDirectory(const std::string& path, std::string& resolved) = 0;

  enum class Existence { kExists, kMissing, kUnknown };
  // Whether a remote file exists: the folder's listing from the same
  // operation, else MLST, else "SIZE" (in binary mode), else a listing of
  // the parent directory.
  virtual Existence fileExists(const std::string& path) = 0;

  // The host's operation (its start and end bracket of a copy of many
  // files, say) the session's next calls belong to; 0 outside one. A
  // listing taken inside one answers later questions of the same operation.
  virtual void setOperation(uint64_t operation) { (void)operation; }

  // Whether an upload of `local` onto the existing remote file could continue
  // it: the remote file is shorter and the server tells its size (binary
  // mode). The host is then offered to resume.
  virtual bool uploadResumable(const std::string& remote, const std::string& local) {
    (void)remote;
    (void)local;
    return false;
  }

  // Why the last operation ended as it did (its last exchange, or the last
  // connect): ok, or the reply, time-out, close, TLS or local file failure.
  virtual const ExchangeResult& lastResult() const = 0;

  // For an idle session: sends the command ("NOOP", "PWD", or "TYPE" with
  // the session's transfer type) when the control connection is still open,
  // never reconnecting. True on a 2xx reply.
  virtual bool keepAlive(const std::string& command) { return false; }
  // Says goodbye ("QUIT") on an open control connection and closes it; the
  // next operation logs in again.
  virtual void quit() { disconnect(); }

  // The last connect failed with a 530 after a password went out.
  virtual bool passwordRefused() const { return false; }
  // The password the next logins use, before the record's (typed by the
  // user after the server refused one); kept in memory only.
  virtual void usePassword(const std::string& password) {}

  // The password the user typed at a prompt of this session, kept in memory
  // only, so that another session of the connection logs in without asking;
  // "" when none was asked.
  virtual std::string answeredPassword() const { return std::string(); }

  // Sets the remote file's modification time (UTC file time): "MFMT" where
  // the server offers it, else "MDTM time file" where the server takes it.
  // False when it was not set; a server with no way says so once.
  virtual bool setModificationTime(const std::string& path, uint64_t utc) {
    (void)path;
    (void)utc;
    return false;
  }
  // The command of the last listing ("MLSD", "LIST", "LIST -a"); "" when none.
  virtual std::string lastListingCommand() const { return std::string(); }

  // The folder the server named at the last login ("" before one).
  virtual std::string startFolder() const { return std::string(); }
  virtual bool hasRootOverride() const = 0;
  virtual void setRootOverride(const std::string& path) = 0;
  virtual void clearRootOverride() = 0;
};

// Creates the session for one connection record. Neither pointer is owned;
// both outlive the session.
using FtpSessionFactory =
    std::function<std::unique_ptr<FtpSession>(CTCCallbacks* callbacks, CConnectionMetadata* connection)>;

// The real factory: a CFTPConnection on `reactor` (not owned; outlives the
// sessions) that puts every TLS server to `check`.
FtpSessionFactory realSessionFactory(ServerCertificateCheck check, ACE_Reactor* reactor);
// The same, each session on a reactor of its own that it owns: sessions
// then run on different threads at once.
FtpSessionFactory realSessionFactory(ServerCertificateCheck check);
