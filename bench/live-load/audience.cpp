#include "live-load/audience.h"

#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string_view>

#include "server/live_support.h"

namespace quarro::bench {

namespace {

const base::Kind ErrAudience{"audience"};

struct TopicText {
  std::string_view prefix;  // the frame's start, up to its key
  std::string_view field;
};
constexpr TopicText kTopics[] = {
    {"data: {\"k\":\"live\"", "\"version\":"},
    {"data: {\"k\":\"graphics\"", "\"generation\":"},
};
const char* const kTopicNames[] = {"live version", "graphics generation"};

}  // namespace

struct Audience::Client {
  explicit Client(int port) : reader(port) {}
  testing::StreamReader reader;
  int fd = -1;
  std::string raw;   // chunked bytes not yet decoded
  std::string text;  // decoded bytes not yet split into frames
  std::atomic<int64_t> seen[2] = {-1, -1};
  int64_t counted = -1;  // the round this client was last counted in; under mu_
};

base::Result<std::unique_ptr<Audience>> Audience::Open(int port, int n) {
  std::unique_ptr<Audience> a(new Audience());
  for (int i = 0; i < n; ++i) {
    auto c = std::make_unique<Client>(port);
    auto fail = [&](const std::string& why) {
      return base::Error::make(ErrAudience,
                               "stream " + std::to_string(i + 1) + " of " + std::to_string(n) + ": " + why);
    };
    if (auto st = c->reader.open("/api/app/events"); !st) return fail(st.error().message());
    auto head = c->reader.head();
    if (!head.ok()) return fail(head.error().message());
    if (head->status != 200) return fail("status " + std::to_string(head->status));
    c->fd = c->reader.client().fd();
    // What came with the head is already off the socket.
    if (auto rest = c->reader.client().readAvailable(std::chrono::milliseconds(0)); rest.ok()) {
      std::vector<Seen> seen;
      a->take(*c, rest->data(), rest->size(), seen);
      a->arrived(seen);
    }
    a->clients_.push_back(std::move(c));
  }
  int threads = std::clamp(n / 20 + 1, 1, 8);
  for (int t = 0; t < threads; ++t) a->epolls_.push_back(::epoll_create1(EPOLL_CLOEXEC));
  for (size_t i = 0; i < a->clients_.size(); ++i) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP;
    ev.data.ptr = a->clients_[i].get();
    if (::epoll_ctl(a->epolls_[i % threads], EPOLL_CTL_ADD, a->clients_[i]->fd, &ev) != 0)
      return base::Error::make(ErrAudience, "epoll_ctl failed");
  }
  for (int fd : a->epolls_) a->readers_.emplace_back([p = a.get(), fd] { p->readLoop(fd); });
  for (Topic t : {Topic::Live, Topic::Graphics}) {
    a->expect(t, 0);
    if (auto got = a->waitAll(std::chrono::seconds(10)); !got.ok()) return got.error();
  }
  return a;
}

Audience::~Audience() {
  stop_ = true;
  for (auto& t : readers_) t.join();
  for (int fd : epolls_)
    if (fd >= 0) ::close(fd);
}

void Audience::readLoop(int epfd) {
  epoll_event events[64];
  char buf[65536];
  std::vector<Seen> seen;
  while (!stop_) {
    // What one wake-up brings is counted under one lock.
    arrived(seen);
    int k = ::epoll_wait(epfd, events, 64, 50);
    for (int e = 0; e < k; ++e) {
      auto& c = *static_cast<Client*>(events[e].data.ptr);
      for (;;) {
        ssize_t got = ::recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
        if (got > 0) {
          take(c, buf, size_t(got), seen);
          // Less than asked for: the socket is empty, and epoll says when it is not.
          if (size_t(got) < sizeof buf) break;
          continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        ::epoll_ctl(epfd, EPOLL_CTL_DEL, c.fd, nullptr);
        ended_.fetch_add(1);
        std::lock_guard lk(mu_);
        cv_.notify_all();
        break;
      }
    }
  }
}

void Audience::take(Client& c, const char* data, size_t n, std::vector<Seen>& seen) {
  auto at = Clock::now();
  c.raw.append(data, n);
  size_t pos = 0;
  for (;;) {
    size_t eol = c.raw.find("\r\n", pos);
    if (eol == std::string::npos) break;
    size_t size = std::strtoul(c.raw.c_str() + pos, nullptr, 16);
    if (c.raw.size() < eol + 2 + size + 2) break;
    c.text.append(c.raw, eol + 2, size);
    pos = eol + 2 + size + 2;
  }
  c.raw.erase(0, pos);
  size_t start = 0;
  for (size_t end; (end = c.text.find("\n\n", start)) != std::string::npos; start = end + 2) {
    std::string_view frame(c.text.data() + start, end - start);
    for (int t = 0; t < 2; ++t) {
      if (frame.substr(0, kTopics[t].prefix.size()) != kTopics[t].prefix) continue;
      size_t f = frame.find(kTopics[t].field);
      if (f == std::string_view::npos) continue;
      int64_t value = std::strtoll(frame.data() + f + kTopics[t].field.size(), nullptr, 10);
      c.seen[t].store(value);
      seen.push_back({&c, Topic(t), value, at});
    }
  }
  c.text.erase(0, start);
}

void Audience::arrived(std::vector<Seen>& seen) {
  if (seen.empty()) return;
  std::lock_guard lk(mu_);
  for (const Seen& v : seen) {
    Client& c = *v.client;
    if (v.topic != topic_ || v.value < target_ || c.counted == round_) continue;
    c.counted = round_;
    arrivals_.first = std::min(arrivals_.first, v.at);
    arrivals_.last = std::max(arrivals_.last, v.at);
    if (++arrivedCount_ == size()) cv_.notify_all();
  }
  seen.clear();
}

std::vector<double> Audience::readerCpuUs() const {
  std::vector<double> us;
  for (auto& t : const_cast<std::vector<std::thread>&>(readers_)) {
    clockid_t id;
    timespec ts{};
    if (::pthread_getcpuclockid(t.native_handle(), &id) == 0 && ::clock_gettime(id, &ts) == 0)
      us.push_back(double(ts.tv_sec) * 1e6 + double(ts.tv_nsec) / 1e3);
  }
  return us;
}

int64_t Audience::lowest(Topic t) const {
  int64_t low = INT64_MAX;
  for (auto& c : clients_) low = std::min(low, c->seen[int(t)].load());
  return low;
}

void Audience::expect(Topic t, int64_t value) {
  std::lock_guard lk(mu_);
  ++round_;
  topic_ = t;
  target_ = value;
  arrivedCount_ = 0;
  arrivals_ = {Clock::time_point::max(), Clock::time_point::min()};
  // A client that already holds it counts from now (the readers store a
  // value before they look at the round, so none is missed or counted twice).
  for (auto& c : clients_) {
    if (c->seen[int(t)].load() < value || c->counted == round_) continue;
    c->counted = round_;
    auto now = Clock::now();
    arrivals_.first = std::min(arrivals_.first, now);
    arrivals_.last = now;
    ++arrivedCount_;
  }
}

base::Result<Audience::Arrivals> Audience::waitAll(std::chrono::milliseconds limit) {
  std::unique_lock lk(mu_);
  cv_.wait_until(lk, Clock::now() + limit, [&] { return arrivedCount_ >= size() || ended_.load() > 0; });
  if (arrivedCount_ >= size()) return arrivals_;
  return base::Error::make(ErrAudience, std::to_string(size() - arrivedCount_) + " of " + std::to_string(size()) +
                                            " clients did not get " + kTopicNames[int(topic_)] + " " +
                                            std::to_string(target_) + " within " + std::to_string(limit.count()) +
                                            " ms (" + std::to_string(ended_.load()) + " streams ended)");
}

}  // namespace quarro::bench
