// The common base of the three data channels (listing, download, upload):
// one object per passive data connection.
//
// Lifetime: allocated with new by the control channel on the 227 reply, set
// up (the subclass's setup()), then connected through an ACE_Connector over
// ACE_SSL_SOCK_Connector2, which calls open(). From then on the reactor owns
// it: when it closes (end of data, failure, cancel, a failed connect, or
// closeChannel()) handle_close runs exactly once, writes the channel's
// DataOutcome, reports exactly one Barrier() to the stub and deletes the
// channel. Nothing may use a pointer to it after its Barrier().
//
// TLS: the control channel starts TLS on peer() itself (on 150/125) for the
// types that protect data (SSL, AUTH_SSL, AUTH_TLS_SECURE); it passes that
// as `protectedData`, and the channel then refuses bytes that arrive in the
// clear on such a connection. (A bool rather than ConnectionType: that
// enum's SSL clashes with OpenSSL's SSL type, which the stream includes.)
#pragma once

#include "ace/Svc_Handler.h"
#include "ace/Synch_Traits.h"
#include "ace/Time_Value.h"
#include "wire/ACE_SSL_SOCK_Stream2.h"
#include "wire/CommandChannelStub.h"
#include "transfer/DataOutcome.h"

class CTCCallbacks;

class PasvDataChannel : public ACE_Svc_Handler<ACE_SSL_SOCK_Stream2, ACE_MT_SYNCH> {
 public:
  typedef ACE_Svc_Handler<ACE_SSL_SOCK_Stream2, ACE_MT_SYNCH> Base;

  // Runs on the reactor of the connector that connects it (the control
  // channel's): ACE_Connector hands its own reactor to the handler.
  PasvDataChannel();
  ~PasvDataChannel() override = default;

  // Called by the connector once the TCP connection is up: registers for
  // reading, prepares the local side (onOpen) and starts the stall watch.
  // -1 when registering fails (the connector then closes the channel).
  int open(void* argument = nullptr) override;
  // The reactor's calls run the kind's onReadable / onWritable. What they
  // call out to (the host's progress callback, the control channel's
  // abort) may close the channel: the close then waits until the call has
  // returned (see closeChannel()).
  int handle_input(ACE_HANDLE handle) final;
  int handle_output(ACE_HANDLE handle) final;
  int handle_close(ACE_HANDLE handle = ACE_INVALID_HANDLE,
                   ACE_Reactor_Mask mask = ACE_Event_Handler::ALL_EVENTS_MASK) override;
  // The stall watch: a data connection that moves no byte for longer than
  // the reply time limit, or too little over the crawl window
  // (ftp_limits::crawlWindow), is closed as failed. The same timer lets the
  // host hear of a transfer that moves slowly or not at all (onProgressDue).
  int handle_timeout(const ACE_Time_Value& now, const void* act) final;

  // Ends the channel as if the connection had broken: for the control
  // channel when the exchange must end without waiting for the data (a
  // final reply of 500 or more, its own time limit, a closed control
  // connection, a failed TLS start on this connection). Outside the
  // channel's own reactor calls it runs handle_close at once: the Barrier()
  // comes from inside this call and the channel is deleted when it returns.
  // Called from inside one of them (a cancel whose ABOR finds the control
  // connection dead), it only asks for the close; the reactor closes the
  // channel, with its Barrier(), as soon as that call has returned.
  void closeChannel();

 protected:
  // Stores what every kind needs; `outcome` (may be null for a listing) is
  // written until handle_close. None of the pointers is owned; all must
  // outlive the channel.
  void setupBase(CommandChannelStub* stub, CTCCallbacks* callbacks, bool protectedData,
                 DataOutcome* outcome);

  // Run by open() after registration; and by handle_close (also when open()
  // never ran, after a failed connect).
  virtual void onOpen() = 0;
  virtual void onClose() = 0;
  // The reactor's read and write events; -1 (from endChannel()) closes the
  // channel. Reading is the ACE default (-1: the server closed it); writing
  // drops the write interest (only the upload sends).
  virtual int onReadable();
  virtual int onWritable();

  // Asks the reactor to close the channel: the handler that calls it must
  // return -1 right away (from onReadable or onWritable).
  int endChannel();
  // At each progress report, before the host is asked: true (the transfer
  // noted as broken) once the session's operation was ended from outside.
  bool endedFromOutside();
  // Resets the stall watch.
  void noteActivity();
  // No progress report went out for ftp_limits::progressInterval(): the
  // kind reports now; true when the user cancelled (the channel ends).
  virtual bool onProgressDue() { return false; }
  // A progress report went out (the kind's own, paced by bytes).
  void noteProgressReported();
  // Bytes that arrived before TLS on a connection that must be protected.
  bool refuseClearData();

  CommandChannelStub* mStub = nullptr;
  CTCCallbacks* mCallbacks = nullptr;
  bool mProtected = false;  // the connection's type protects data with TLS
  DataOutcome* mOutcome = nullptr;

 private:
  // Runs one reactor call, counting it, and turns a close asked for meanwhile
  // into its -1.
  template <typename Call>
  int upcall(Call call);
  int checkStall();

  bool mEnding = false;  // endChannel() or closeChannel() asked for the close
  bool mClosed = false;  // handle_close has run its course
  int mUpcalls = 0;      // reactor calls of this channel now on the stack
  long mStallTimer = -1;
  // The socket as registered: a failed TLS start closes the stream's own
  // handle, and the registration must still be removed by this number.
  ACE_HANDLE mRegistered = ACE_INVALID_HANDLE;
  ACE_Time_Value mLastActivity;
  ACE_Time_Value mLastReport;
  // The crawl window: when it began and the bytes moved by then.
  ACE_Time_Value mWindowStart;
  uint64_t mWindowBytes = 0;
};
