/*
 * Keeps an editable copy of every track slot's keys, each slot's keys sorted by row, and can make
 * the show's track reads use that copy. set_track_key and delete_track_key find the row by binary
 * search, so a slot must already be in ascending row order. use_editable_tracks stores the set in
 * a file-level pointer and installs read_tracks_in_use as the lookup. That lookup dereferences the
 * pointer, so a set must stay installed only while it is alive.
 */
#include "app/editable_tracks.h"

#include <algorithm>

#include "app/sync_tracks.h"

namespace {
const EditableTrackSet* tracks_in_use = nullptr;

// Binary search for the first key whose row is not below `row`. For rows {0, 8, 16}, row 8 gives
// the key at 8, row 9 the key at 16, and row 20 gives end().
std::vector<TrackKey>::iterator first_at_or_after(std::vector<TrackKey>* keys, int32_t row) {
    return std::lower_bound(keys->begin(), keys->end(), row,
                            [](const TrackKey& key, int32_t r) { return key.row < r; });
}
}  // namespace

void set_track_key(std::vector<TrackKey>* keys, TrackKey key) {
    auto at = first_at_or_after(keys, key.row);
    // Replacing a key on an equal row keeps rows unique. Inserting before the found key keeps them
    // ascending.
    if (at != keys->end() && at->row == key.row)
        *at = key;
    else
        keys->insert(at, key);
}

bool delete_track_key(std::vector<TrackKey>* keys, int32_t row) {
    auto at = first_at_or_after(keys, row);
    if (at == keys->end() || at->row != row) return false;
    keys->erase(at);
    return true;
}

void copy_open_tracks(EditableTrackSet* set) {
    for (int slot = 0; slot < TRACK_COUNT; ++slot) {
        const SyncTrack* track = sync_tracks.tracks[slot];
        // A slot with no open track becomes empty.
        set->tracks[slot] = track ? track->keys : std::vector<TrackKey>{};
    }
}

void clear_tracks(EditableTrackSet* set) {
    for (std::vector<TrackKey>& keys : set->tracks) keys.clear();
}

double editable_track_value(const EditableTrackSet& set, TrackSlot slot, float row) {
    // A slot outside the table reads 0 rather than indexing past the array.
    if (slot < 0 || slot >= TRACK_COUNT) return 0.0;
    const std::vector<TrackKey>& keys = set.tracks[slot];
    return track_keys_value(keys.data(), keys.size(), static_cast<double>(row));
}

namespace {
double read_tracks_in_use(TrackSlot slot, float row) { return editable_track_value(*tracks_in_use, slot, row); }
}  // namespace

// The show's reader answers from the set through its lookup hook.
void use_editable_tracks(const EditableTrackSet* set) {
    tracks_in_use = set;
    set_track_slot_lookup(set ? read_tracks_in_use : nullptr);
}

const EditableTrackSet* editable_tracks_in_use() { return tracks_in_use; }
