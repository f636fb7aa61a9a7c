#include "connections/host_stored_passwords.h"

#include <algorithm>

#include "base/host_password_store.h"
#include "log/CTCLog.h"

namespace host_stored_passwords {

namespace {

namespace store = host_password_store;
using store::Answer;

bool inHostStore(const CConnectionMetadata& record) {
  return record.getOptions().passwordStore == PasswordStore::kHost;
}

const Before* find(const std::vector<Before>& before, const CConnectionMetadata* record) {
  for (const Before& one : before)
    if (one.record == record) return &one;
  return nullptr;
}

bool listed(const CConnectionMetadataList& list, const CConnectionMetadata* record) {
  const CConnectionMetadataList::Records records = list.getConnections();
  return std::find(records.begin(), records.end(), record) != records.end();
}

void keepInFile(CConnectionMetadata& record, const std::string& why) {
  logError("The passwords of " + record.getSession() + " stay in the connections file: " + why);
  ConnectionOptions options = record.getOptions();
  options.passwordStore = PasswordStore::kFile;
  record.setOptions(options);
}

// Fills the record's empty passwords from the store. The login password
// must be there; a connection without a proxy password has no entry for it.
bool loadEmpty(CConnectionMetadata& record, bool mayAsk, std::string* why) {
  const std::string name = record.getSession();
  if (record.getPassword().empty()) {
    std::string password;
    const Answer answer = store::load(name, mayAsk, &password);
    if (answer != Answer::kOk) {
      *why = "its password is kept in the host's password store, and " + store::describe(answer) +
             (mayAsk ? "" : " (the host is not asked during a background operation)");
      return false;
    }
    record.setPassword(password);
    std::fill(password.begin(), password.end(), '\0');
  }
  if (record.getOptions().proxyPassword.empty()) {
    std::string proxy;
    if (store::load(proxyKey(name), mayAsk, &proxy) == Answer::kOk) {
      ConnectionOptions options = record.getOptions();
      options.proxyPassword = proxy;
      record.setOptions(options);
    }
    std::fill(proxy.begin(), proxy.end(), '\0');
  }
  return true;
}

// Saves one password; an empty one leaves no entry behind.
Answer put(const std::string& key, const std::string& secret) {
  return secret.empty() ? store::remove(key) : store::save(key, secret);
}

// A record going into the store, or one whose passwords changed there.
void storeBoth(CConnectionMetadata& record, const Before* old) {
  const std::string name = record.getSession();
  const bool renamed = old && old->store == PasswordStore::kHost && old->name != name;
  if (renamed) {
    // The entries the record had: copied now, the old ones removed once the
    // files name the record by its new name.
    store::copy(old->name, name);
    store::copy(proxyKey(old->name), proxyKey(name));
  }
  const bool wasInStore = old && old->store == PasswordStore::kHost;
  const std::string& proxy = record.getOptions().proxyPassword;
  Answer answer = Answer::kOk;
  if (!wasInStore || record.getPassword() != old->password) answer = put(name, record.getPassword());
  if (answer == Answer::kOk && (!wasInStore || proxy != old->proxyPassword)) answer = put(proxyKey(name), proxy);
  if (answer == Answer::kOk) return;
  if (!wasInStore)
    keepInFile(record, store::describe(answer));
  else
    logError("The host's password store did not take the new password of " + name + ": " + store::describe(answer));
}

// A record leaving the store: its passwords come back into memory, for the
// file; it stays in the store when they cannot.
void bringBack(CConnectionMetadata& record) {
  std::string why;
  if (loadEmpty(record, true, &why)) return;
  logError("The passwords of " + record.getSession() + " stay in the host's password store: " + why);
  ConnectionOptions options = record.getOptions();
  options.passwordStore = PasswordStore::kHost;
  record.setOptions(options);
}

void removeBoth(const std::string& name) {
  store::remove(name);
  store::remove(proxyKey(name));
}

}  // namespace

std::string proxyKey(const std::string& connection) { return connection + "/proxy"; }

bool loadInto(CConnectionMetadata& record, bool mayAsk, std::string* why) {
  if (!inHostStore(record) || !record.getPassword().empty()) return true;
  return loadEmpty(record, mayAsk, why);
}

std::vector<Before> remember(const CConnectionMetadataList::Records& records) {
  std::vector<Before> before;
  for (const CConnectionMetadata* record : records)
    before.push_back(Before{record, record->getSession(), record->getOptions().passwordStore, record->getPassword(),
                            record->getOptions().proxyPassword});
  return before;
}

void beforeWriting(const std::vector<Before>& before, CConnectionMetadataList& list) {
  for (CConnectionMetadata* record : list.getConnections()) {
    const Before* old = find(before, record);
    const bool wasInStore = old && old->store == PasswordStore::kHost;
    if (inHostStore(*record)) {
      if (!store::available()) {
        if (!wasInStore) keepInFile(*record, store::describe(Answer::kUnavailable));
        continue;
      }
      const bool changed = !wasInStore || old->name != record->getSession() || old->password != record->getPassword() ||
                           old->proxyPassword != record->getOptions().proxyPassword;
      if (changed) storeBoth(*record, old);
    } else if (wasInStore) {
      bringBack(*record);
    }
  }
}

void afterWriting(const std::vector<Before>& before, const CConnectionMetadataList& list) {
  if (!store::available()) return;
  for (const Before& old : before) {
    if (old.store != PasswordStore::kHost) continue;
    if (!listed(list, old.record)) {
      removeBoth(old.name);
      continue;
    }
    const bool stillInStore = inHostStore(*old.record);
    if (!stillInStore || old.record->getSession() != old.name) removeBoth(old.name);
  }
}

}  // namespace host_stored_passwords
