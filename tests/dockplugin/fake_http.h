#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for what the real program never
// sends: hangs past a time-out, a 200 that is not JSON, runs of 503s.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <functional>

class QTcpSocket;

struct FakeRequest {
  QByteArray method;
  QByteArray target;  // path with query
  QMap<QByteArray, QByteArray> headers;  // lower-case names
  QByteArray body;
  qint64 atMs = 0;  // monotonic ms when it arrived
};

struct FakeReply {
  int status = 200;
  QByteArray body;
  bool hang = false;  // never answer
};

class FakeHttp : public QObject {
 public:
  using Handler = std::function<FakeReply(const FakeRequest&)>;
  explicit FakeHttp(Handler handler);
  ~FakeHttp() override;
  quint16 port() const { return server_.serverPort(); }
  QList<FakeRequest> requests;
  Handler handler;

 private:
  void onReadable(QTcpSocket* s);
  QTcpServer server_;
  QMap<QTcpSocket*, QByteArray> buffers_;
};
