/*
 * Takes loopback connections on a port the system picks, gathers each socket's bytes in buffers_
 * until a whole request is there, stores it in requests and writes back what handler returns.
 * Signals drive all of it, so nothing is read unless the event loop runs in the object's thread.
 * Bytes left after a request stay in the buffer as the start of the next.
 */
#include "fake_http.h"

#include <QElapsedTimer>
#include <QTcpSocket>

namespace {
qint64 monotonicMs() {
  static QElapsedTimer t = [] {
    QElapsedTimer e;
    e.start();
    return e;
  }();
  return t.elapsed();
}
}  // namespace

FakeHttp::FakeHttp(Handler h) : handler(std::move(h)) {
  server_.listen(QHostAddress::LocalHost, 0);
  connect(&server_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = server_.nextPendingConnection()) {
      connect(s, &QTcpSocket::readyRead, this, [this, s] { onReadable(s); });
      connect(s, &QTcpSocket::disconnected, this, [this, s] {
        buffers_.remove(s);
        s->deleteLater();
      });
    }
  });
}

// The sockets are the server's children and go with it, after the buffers:
// their last signals must not reach this object.
FakeHttp::~FakeHttp() {
  for (QTcpSocket* s : server_.findChildren<QTcpSocket*>()) s->disconnect(this);
}

void FakeHttp::onReadable(QTcpSocket* s) {
  QByteArray& buf = buffers_[s];
  buf += s->readAll();
  while (true) {
    int end = buf.indexOf("\r\n\r\n");
    if (end < 0) return;
    FakeRequest req;
    QList<QByteArray> lines = buf.left(end).split('\n');
    QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    req.method = first.value(0);
    req.target = first.value(1);
    for (int i = 1; i < lines.size(); i++) {
      int colon = lines[i].indexOf(':');
      if (colon > 0) req.headers[lines[i].left(colon).trimmed().toLower()] = lines[i].mid(colon + 1).trimmed();
    }
    int length = req.headers.value("content-length", "0").toInt();
    // The header block stays buffered and is parsed again at the next readyRead: with end at 60
    // and a length of 10, nothing happens until 74 bytes are there.
    if (buf.size() < end + 4 + length) return;
    req.body = buf.mid(end + 4, length);
    buf.remove(0, end + 4 + length);
    req.atMs = monotonicMs();
    requests.append(req);
    FakeReply r = handler ? handler(req) : FakeReply{};
    // The request is already recorded; its socket stays open and unanswered.
    if (r.hang) continue;
    QByteArray out = "HTTP/1.1 " + QByteArray::number(r.status) + " X\r\nContent-Length: " +
                     QByteArray::number(r.body.size()) + "\r\nContent-Type: text/plain\r\n\r\n" + r.body;
    s->write(out);
  }
}
