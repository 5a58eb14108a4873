// The API server's answers as the account, address-book and device-group models read them: the body
// of one response, through the decoder the model uses for it and the records it then builds.

#include "fuzz_support.h"

#include "common/account_records.h"
#include "foundation/json_text.h"
#include "models/ab_model.h"
#include "models/group_model.h"
#include "models/peer_model.h"
#include "models/user_model.h"
#include "utils/http_service.h"

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

void eachItem(const Json& map, const std::function<void(const Json&)>& read) {
  const auto data = map.find("data");
  if (data == map.end() || !data->is_array()) return;
  for (const Json& item : *data) {
    try {
      read(item);
    } catch (const std::exception&) {
      // A malformed record fails its pull with the decoder's text.
    }
  }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int which = in.ConsumeIntegralInRange(0, 6);
  const int status = in.ConsumeBool() ? 200 : in.ConsumeIntegralInRange(100, 599);
  const QString body = fuzz::remainingText(in);
  try {
    switch (which) {
    case 0: { // a page of a book's peers
      const Json map = jsonDecodeRespMap(body, status);
      PeerList list;
      QHash<QString, size_t> index;
      mergeAbPeerPage(map, list, index);
      mergeAbPeerPage(map, list, index); // the same page again replaces in place
      for (const PeerPtr& peer : list) (void)peer->toJson();
      break;
    }
    case 1: { // shared profiles, the tags and their colours
      const Json map = jsonDecodeRespMap(body, status);
      eachItem(map, [](const Json& item) { (void)AbProfile::fromJson(item); });
      eachItem(map, [](const Json& item) { (void)AbTag::fromJson(item); });
      (void)TagColors::fromJson(map);
      break;
    }
    case 2: { // devices and device groups
      const Json map = jsonDecodeRespMap(body, status);
      eachItem(map, [](const Json& item) {
        const PeerPayload device = PeerPayload::fromJson(item);
        (void)device.toPeer().toJson();
      });
      (void)groupPlatformOf(body);
      break;
    }
    case 3: { // the signed-in user
      const Json map = json_text::parse(body);
      (void)UserPayload::fromJson(map);
      break;
    }
    case 4: { // a login answer and the server's configuration
      const Json map = json_text::parse(body);
      (void)LoginResponse::fromJson(map);
      (void)ConfigOP::fromJson(map);
      break;
    }
    case 5: (void)UserModel::oidcOptionsFromBody(body); break;
    default: { // an edit's answer
      HttpResponse response;
      response.body = body;
      response.statusCode = status;
      (void)jsonDecodeActionResp(response);
      (void)jsonDecodeRespList(body, status);
      (void)maskedExcerpt(body); // what a failed request's log line shows of the body
      break;
    }
    }
  } catch (const std::exception&) {
    // Each model catches its request's failure and shows the decoder's text.
  }
  return 0;
}
