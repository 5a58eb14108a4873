// The main operations on the peer lists, the account caches and the trusted devices. The three
// list loads answer with a global event to the main window, which keeps the lists.

#include "ops/core_op_support.h"

namespace core::ops {
namespace {

using json = nlohmann::ordered_json;

// The list goes into the event as JSON text, not as a nested array, so the receiver parses "peers"
// a second time after parsing the event itself.
void sendPeers(const char* event, const json& peers) {
  state().events.postTo("main", json{{"name", event}, {"peers", jsonText(peers)}});
}

const tavrisol::HandlerRegistration kPeerHandlers[] = {
    {"main_load_recent_peers",
     [](const CoreRequest&) {
       // The event carries the list's own name, which is how the receiver tells the three loads
       // apart, since their payloads have the same shape.
       sendPeers("load_recent_peers", state().peers.recentPeers());
       return nothing();
     }},
    {"main_load_fav_peers",
     [](const CoreRequest&) {
       sendPeers("load_fav_peers", state().peers.favPeers());
       return nothing();
     }},
    {"main_load_lan_peers",
     [](const CoreRequest&) {
       sendPeers("load_lan_peers", state().peers.lanPeers());
       return nothing();
     }},
    {"main_load_recent_peers_for_ab",
     [](const CoreRequest& r) { return text(state().peers.recentPeersForAb(r.text(0))); }},
    {"main_get_new_stored_peers", [](const CoreRequest&) { return text(state().peers.takeNewStoredPeers()); }},
    {"main_get_last_remote_id", [](const CoreRequest&) { return text(state().peers.lastRemoteId()); }},
    {"main_get_peer_sync", [](const CoreRequest& r) { return text(jsonText(state().peers.peerConfig(r.text(0)))); }},
    {"main_peer_exists", [](const CoreRequest& r) { return flag(state().peers.peerExists(r.text(0))); }},
    {"main_peer_has_password", [](const CoreRequest& r) { return flag(state().peers.hasPassword(r.text(0))); }},
    {"main_forget_password",
     [](const CoreRequest& r) {
       // Only the peer store is asked to forget here; the secret options kept for this ID in the
       // option store are not touched, unlike in main_remove_peer.
       state().peers.forgetPassword(r.text(0));
       return nothing();
     }},
    {"main_remove_peer",
     [](const CoreRequest& r) {
       state().peers.removePeer(r.text(0));
       // A peer's data lies in two stores, because its secret options are kept with the options.
       // Without this second step they would outlive the peer, and main_get_peer_option would
       // still return them for the same ID.
       state().options.forgetPeerSecrets(r.text(0));
       return nothing();
     }},
    {"main_set_peer_alias",
     [](const CoreRequest& r) {
       // The alias is an ordinary peer option under the key "alias". It is written straight to the
       // peer store, without the secret-key check that main_set_peer_option makes.
       state().peers.setPeerOption(r.text(0), "alias", r.text(1));
       return nothing();
     }},
    {"main_get_fav", [](const CoreRequest&) { return textList(state().peers.favourites()); }},
    {"main_store_fav",
     [](const CoreRequest& r) {
       // Takes a list of texts, the same form main_get_fav returns, so a caller can read the list,
       // change it and pass it back.
       state().peers.storeFavourites(textsOf(r.arg(0)));
       return nothing();
     }},
    {"main_discover",
     [](const CoreRequest&) {
       // The hook supplies the candidates and the peer store takes them in. The answer is empty
       // and no event is posted here, so a caller that wants the list asks for it with
       // main_load_lan_peers.
       state().peers.discover(state().hooks().discoverable());
       return nothing();
     }},
    {"main_remove_discovered",
     [](const CoreRequest& r) {
       state().peers.removeDiscovered(r.text(0));
       return nothing();
     }},
    tavrisol::DefaultAnswer{"main_wol"}, // no network card to wake anything from
    {"main_save_ab",
     [](const CoreRequest& r) {
       state().caches.saveAb(r.text(0));
       return nothing();
     }},
    {"main_load_ab", [](const CoreRequest&) { return text(state().caches.loadAb()); }},
    {"main_clear_ab",
     [](const CoreRequest&) {
       // This cache and the group cache are cleared by separate operations; a caller that wants
       // both gone has to call both.
       state().caches.clearAb();
       return nothing();
     }},
    {"main_save_group",
     [](const CoreRequest& r) {
       state().caches.saveGroup(r.text(0));
       return nothing();
     }},
    {"main_load_group", [](const CoreRequest&) { return text(state().caches.loadGroup()); }},
    {"main_clear_group",
     [](const CoreRequest&) {
       state().caches.clearGroup();
       return nothing();
     }},
    {"main_get_trusted_devices", [](const CoreRequest&) { return text(state().trustedDevices.devicesJson()); }},
    {"main_clear_trusted_devices",
     [](const CoreRequest&) {
       state().trustedDevices.clear();
       return nothing();
     }},
    {"main_remove_trusted_devices",
     [](const CoreRequest& r) {
       // The text that says which devices are meant is passed on unparsed; its format is a matter
       // between the caller and the device store.
       state().trustedDevices.remove(r.text(0));
       return nothing();
     }},
    {"main_renew_trusted_devices",
     [](const CoreRequest& r) {
       state().trustedDevices.renew(r.text(0));
       return nothing();
     }},
};

} // namespace
} // namespace core::ops
