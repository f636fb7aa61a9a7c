// Active data connections: the listener the server connects to, the check
// of who connected, and the data channel that takes the connection over.
#include "ace/OS_NS_sys_socket.h"
#include "ace/Reactor.h"
#include "wire/ftp_limits.h"
#include "ftp/CommandChannel.h"
#include "ftp/error_report.h"
#include "ftp/port_argument.h"
#include "log/CLog.h"
#include "transfer/PasvDataChannel.h"

using error_report::reportError;

namespace {

std::string hostOf(const ACE_INET_Addr& address) {
  char host[INET6_ADDRSTRLEN + 1] = {0};
  address.get_host_addr(host, sizeof host);
  return host;
}

}  // namespace

bool CommandChannel::listenForData() {
  closeListener();
  mData.listener.reset();
  ACE_INET_Addr local;
  ACE_INET_Addr server;
  peer().get_local_addr(local);
  peer().get_remote_addr(server);
  const DataConnectionOptions& options = mSettings.dataConnection;
  std::string announced = options.announcedAddress;
  ACE_INET_Addr listenOn(local);
  std::string error;
  if (announced.empty()) {
    announced = hostOf(local);
  } else if (!isIpv4Literal(announced) && !isIpv6Literal(announced)) {
    error = "the address to announce, " + announced + ", is not an IPv4 or IPv6 address";
  } else {
    // Behind NAT the announced address is not one of this machine's: the
    // listener takes every local address of the control connection's family.
    const bool ipv6 = local.get_type() == AF_INET6;
    listenOn.set(static_cast<u_short>(0), ipv6 ? "::" : "0.0.0.0", 1, ipv6 ? AF_INET6 : AF_INET);
  }
  auto listener = std::make_unique<ActiveDataListener>(
      reactor(), server, [this](ACE_HANDLE handle) { dataArrived(handle); }, [this] { noDataConnection(); });
  if (error.empty()) listener->open(listenOn, options.firstPort, options.lastPort, ftp_limits::connectTimeout(), error);
  if (!error.empty()) {
    if (DataOutcome* outcome = currentOutcome()) outcome->noteFailure("no active data connection: " + error);
    reportError("CommandChannel: cannot listen for the active data connection: " + error);
    noteFailure(ExchangeResult::closed());
    return false;
  }
  mData.announcedAddress = announced;
  mData.listener = std::move(listener);
  // The channel waits, unconnected, for the server; it counts its party
  // whether or not the server ever comes.
  newWaitingDataChannel();
  getLog() << "CommandChannel: listening for the data connection on port " << mData.listener->port() << endDebug;
  return true;
}

void CommandChannel::dataArrived(ACE_HANDLE handle) {
  PasvDataChannel* channel = mData.channel;
  if (channel == nullptr) {
    ACE_OS::closesocket(handle);
    return;
  }
  channel->peer().set_handle(handle);
  getLog().debug("CommandChannel: the server's data connection arrived");
  if (channel->open(nullptr) == -1) {
    reportError("CommandChannel: the server's data connection cannot be served");
    noteFailure(ExchangeResult::closed());
    closeDataChannel();
    return;
  }
  const TransferStep before = mTransfer.steps.step();
  carryOut(mTransfer.steps.dataAccepted(), before, 0, std::string());
}

void CommandChannel::noDataConnection() {
  char seconds[32];
  const std::string why = std::string("no data connection came from the server within ") +
                          ftp_limits::secondsText(ftp_limits::connectTimeout(), seconds);
  if (DataOutcome* outcome = currentOutcome()) {
    outcome->networkFailed = true;
    outcome->noteFailure(why);
  }
  reportError("CommandChannel: " + why);
  noteFailure(ExchangeResult::timedOut());
  closeDataChannel();
}

void CommandChannel::closeListener() {
  if (mData.listener) mData.listener->close();
}
