#pragma once
// Every Qt Test class of the plug-in runs in one binary under one
// QApplication (offscreen); each registers itself here.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <functional>
#include <vector>

std::vector<std::function<QObject*()>>& dockSuites();

struct RegisterDockSuite {
  explicit RegisterDockSuite(std::function<QObject*()> make) { dockSuites().push_back(std::move(make)); }
};
#define DOCK_SUITE(Class) static RegisterDockSuite register##Class([]() -> QObject* { return new Class; });

// A data folder of its own, named to the plug-in through QUARRO_LIVE_DATA.
struct DataFolder {
  QTemporaryDir dir;
  DataFolder() { qputenv("QUARRO_LIVE_DATA", dir.path().toUtf8()); }
  ~DataFolder() { qunsetenv("QUARRO_LIVE_DATA"); }
  QString path() const { return dir.path(); }
  void write(const QString& name, const QByteArray& bytes) const {
    QFile f(dir.path() + "/" + name);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
  }
  void remove(const QString& name) const { QFile::remove(dir.path() + "/" + name); }
  void connectTo(int port, const QByteArray& token = "tok-123") const {
    write("connection.json", "{\"port\":" + QByteArray::number(port) + ",\"pid\":1}");
    write("token", token + "\n");
  }
};
