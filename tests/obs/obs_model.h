#pragma once
// A small model of OBS's scenes and inputs behind the fake obs-websocket
// server: enough of the requests the scene plan sends to check which ones
// it sends and what they leave behind, plus hooks for odd replies.
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "obs/fake_server.h"

namespace quarro::obs::testkit {

class ObsModel {
 public:
  struct Item {
    int64_t id;
    std::string source;
  };
  struct Input {
    std::string kind;
    Json settings = Json::object();
  };

  ObsModel();
  // The script for playObs.
  ObsScript script(std::string password = "");

  // Under the model's lock.
  void addScene(const std::string& name);
  void addInput(const std::string& scene, const std::string& name, const std::string& kind, Json settings);
  std::vector<std::string> requests();  // request types since the last clear
  void clearRequests();
  std::vector<Item> items(const std::string& scene);
  std::optional<Input> input(const std::string& name);
  std::vector<std::string> sceneOrder();

  int64_t width = 1920, height = 1080;
  // What GetInputKindList offers (unversioned); an OBS built without the
  // browser source has no "browser_source" here.
  std::vector<std::string> kinds = {"browser_source", "color_source", "image_source", "text_ft2_source"};
  // A request type whose reply is replaced by this function's (d of the reply).
  std::map<std::string, std::function<Json(const Json& request)>> override;

 private:
  Json handle(const Json& req);
  std::mutex mu_;
  std::vector<std::string> scenes_;  // OBS lists scenes top of the list first
  std::map<std::string, std::vector<Item>> items_;  // bottom first
  std::map<std::string, Input> inputs_;
  std::vector<std::string> requests_;
  int64_t nextItem_ = 1;
};

}  // namespace quarro::obs::testkit
