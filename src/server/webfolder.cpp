// The built-in web folder as files: every path no route takes ends here.
#include "server/content.h"
#include "server/reply.h"
#include "server/routes.h"
#include "server/webfolder.h"
#include "webfs/webfs.h"

namespace quarro::server {

void serveWebFolder(Request& r, Response& w) {
  std::string clean = cleanPath(r.path);
  std::string path;
  if (!unescape(clean, path, false) || path.find('\0') != std::string::npos) return notFound(w);
  std::string name = path.substr(1);
  if (name.empty() || name.back() == '/') {
    name += "index.html";
  } else if (!webfs::find(name) && webfs::isFolder(name)) {
    // A folder named without its slash: send the client to the folder.
    size_t slash = name.rfind('/');
    w.header().set("Location", (slash == std::string::npos ? name : name.substr(slash + 1)) + "/" +
                                   (r.rawQuery.empty() ? "" : "?" + r.rawQuery));
    w.writeHeader(301);
    return;
  }
  const webfs::File* f = webfs::find(name);
  if (!f) return notFound(w);
  std::string type = contentTypeByExtension(name);
  w.header().set("Content-Type", type.empty() ? "application/octet-stream" : type);
  auto span = prepareContent(w, r, int64_t(f->data.size()), 0);
  if (!span || r.method == "HEAD") return;
  w.writeStatic(f->data.substr(size_t(span->offset), size_t(span->length)));
}

}  // namespace quarro::server
