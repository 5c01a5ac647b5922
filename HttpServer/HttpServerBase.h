#pragma once
// The embedded HTTP server: one listening thread that accepts connections, and connection
// threads that each serve one connection at a time (an HttpClientBase made by the subclass):
// read one request, answer it and close. Connection threads end after a while without work. Static files come from root folders on disk or from embedded
// resources, through a small in-memory cache.
//
// Threads: SetListeningPort, SetEnabled, AddRootFolder, StartThread, StopThread and
// StopAllClients are called by the owner's thread; connection threads call RemoveClient,
// LoadStaticFile and the const accessors. A subclass whose clients use its members must call
// StopThread() in its own destructor, before those members go.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "Core/Net/Socket.h"
#include "HttpServer/ConnectionThreads.h"
#include "HttpServer/HttpLimits.h"
#include "HttpServer/HttpQuery.h"
#include "HttpServer/LogThrottle.h"

namespace kv {

class HttpClientBase;

// The bytes of an embedded resource by its number; false when there is none.
using ResourceLoader = std::function<bool(int id, std::string& bytes)>;

class HttpServerBase {
 public:
  explicit HttpServerBase(HttpLimits limits = {}, ResourceLoader resources = {});
  virtual ~HttpServerBase();
  HttpServerBase(const HttpServerBase&) = delete;
  HttpServerBase& operator=(const HttpServerBase&) = delete;

  // (Re)creates the listening socket on all local IPv4 addresses (port 0: any free port). A
  // socket already listening on the same port is kept. False (logged) when it cannot be made;
  // the server then has no socket until the next successful call.
  bool SetListeningPort(std::uint16_t port);
  // The local IPv4 address the next SetListeningPort binds to: "0.0.0.0" (every local address)
  // unless set.
  void SetBindAddress(const std::string& address);
  // Connections are accepted only while enabled; clearing the flag closes the listening
  // socket and every connection at once, also one accepted just before and not yet admitted.
  void SetEnabled(bool enabled);
  bool IsEnabled() const { return m_Enabled.load(); }
  // The port the listening socket is bound to; 0 when there is none.
  std::uint16_t GetListeningPort() const;

  // The host names and addresses, besides "localhost", loopback addresses and the address a
  // connection came in on, that a request's Host may name; any other Host gets the 400 page.
  void SetAllowedHosts(std::vector<std::string> hosts);
  // Whether requests are refused whose Host is not this machine's (see HttpHost.h): on for a
  // page that acts for a logged-in browser, off (the default) for a public service.
  void SetHostCheck(bool enabled) { m_HostCheck = enabled; }
  bool HostCheck() const { return m_HostCheck.load(); }
  std::shared_ptr<const std::vector<std::string>> GetAllowedHosts() const;

  // A line about a refused request, limited per kind (see LogThrottle); category Server.
  void LogLimited(std::string_view kind, int level, const std::string& message);

  void AddRootFolder(const std::string& folder);
  // Serves the embedded resource `id` for the file name `name` (case-insensitive) when no root
  // folder has that file.
  void AddResource(const std::string& name, int id);

  // The listening thread. StartThread asks for it; it starts then if the server is enabled, else
  // when SetEnabled(true) first switches it on (a page that stays off costs no thread). StopThread
  // closes everything (StopAllClients with the listening socket), then ends the thread; both may
  // be called more than once. Owner's thread, as SetEnabled.
  bool StartThread();
  void StopThread();
  bool HasListeningThread() const { return m_Thread.joinable(); }
  bool IsStopRequested() const { return m_StopRequested.load(); }

  // Optionally closes the listening socket, then shuts down every live connection; with `wait`
  // (the server is going away) until all connection threads have removed themselves, without
  // it (the server stays, switched off) they end by themselves and the caller goes on at once.
  void StopAllClients(bool closeListeningSocket, bool wait = true);
  void RemoveClient(const HttpClientBase* client);
  // The connection has been answered and only closes now: it no longer counts toward its
  // address's cap (it still does toward the overall one until RemoveClient), so a browser's
  // next request does not find the slots of its finished ones taken.
  void ReleaseAddressSlot(const HttpClientBase* client);
  std::size_t GetClientCount() const;

  // A static file by its request path without the leading slash. Paths that could lead
  // outside the root folders are refused (false), as are files found nowhere.
  bool LoadStaticFile(std::string_view path, std::string& buffer, bool forceReload);

  const HttpLimits& GetLimits() const { return m_Limits; }

 protected:
  // A file found neither in a root folder nor among the resources; the base has none.
  virtual bool LoadMissingFile(std::string_view path, std::string& buffer);
  // Makes the connection object for an accepted socket and the peer's IPv4 address (host
  // order, 0 when unknown). Runs on the listening thread.
  virtual std::shared_ptr<HttpClientBase> CreateClient(net::UniqueSocket socket, std::uint32_t address) = 0;

 private:
  void ThreadFn();
  void ListenOnce();
  void Admit(net::UniqueSocket socket, std::uint32_t address, std::uint64_t generation);
  void CloseListener();  // caller holds m_ListenLock
  net::UniqueSocket CreateListener(std::uint16_t port);
  void WakeListeningThread();
  bool StartListeningThread();
  bool LoadFromRoots(const std::string& normalized, std::string& buffer);

  const HttpLimits m_Limits;
  const ResourceLoader m_Resources;

  std::atomic<bool> m_Enabled{false};
  std::atomic<bool> m_StopRequested{false};
  std::thread m_Thread;
  bool m_ThreadWanted = false;  // StartThread was called: SetEnabled(true) starts the thread

  // The listening socket: only the thread holding m_ListenLock uses it. The owner's thread
  // announces itself in m_ListenWaiting so the listening thread lets it in quickly.
  mutable std::mutex m_ListenLock;
  net::UniqueSocket m_Listener;
  // Written under m_ListenLock, read without it: the listening thread holds the lock while it
  // waits for connections, and a reader that does not announce itself may wait for it forever.
  std::atomic<std::uint16_t> m_ListenerPort{0};
  std::string m_BindAddress = "0.0.0.0";
  std::atomic<int> m_ListenWaiting{0};
  std::mutex m_WakeLock;
  std::condition_variable m_Wake;
  bool m_WakeRequested = false;

  // Live connections and how many come from each address. Every live connection holds a
  // connection thread or waits in line for one; there are never more threads than the cap.
  // Each StopAllClients starts a new generation: a connection accepted in an earlier one is
  // closed instead of admitted.
  std::shared_ptr<ConnectionThreads> m_Threads;
  mutable std::mutex m_ClientsLock;
  std::condition_variable m_ClientsChanged;
  struct LiveClient {
    std::shared_ptr<HttpClientBase> client;
    bool countsForAddress = true;  // until its answer is out (ReleaseAddressSlot)
  };
  std::map<const HttpClientBase*, LiveClient> m_Clients;
  std::map<std::uint32_t, std::size_t> m_ClientsPerAddress;
  std::atomic<std::uint64_t> m_Generation{0};

  LogThrottle m_LogThrottle;
  mutable std::mutex m_HostsLock;
  std::shared_ptr<const std::vector<std::string>> m_AllowedHosts;

  // Root folders, the file cache and the resource names.
  mutable std::mutex m_FileLock;
  std::vector<std::string> m_RootFolders;
  std::map<std::string, std::string, NoCaseLess> m_FileCache;  // normalised path -> bytes
  std::size_t m_CachedBytes = 0;
  std::map<std::string, int, NoCaseLess> m_ResourceIds;
  std::atomic<bool> m_HostCheck{false};
};

}  // namespace kv
