/*
 * Reads keyframed tracks and turns them into values at a row, and keeps the row clock that follows
 * the music. A device holds the tracks it has read, loading each one on first request through its
 * I/O callbacks; the track set opens one device whose callbacks serve byte files from an in-memory
 * table, and fills its slot array once. Values come from a floor search over the keys followed by
 * interpolation toward the next key. update_row_clock turns one playback position into the
 * music_time and current_row globals.
 */
#include "app/sync_tracks.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

// ---------------------------------------------------------------------------
// The track player

struct SyncDevice {
    std::string base;
    SyncIoCb io{};
    std::vector<std::unique_ptr<SyncTrack>> tracks;
};

SyncDevice* sync_create_device(const char* base) {
    auto* device = new (std::nothrow) SyncDevice;
    if (device) device->base = base;
    return device;
}

void sync_set_io_cb(SyncDevice* device, const SyncIoCb* cb) { device->io = *cb; }

void sync_destroy_device(SyncDevice* device) { delete device; }

// Finds tracks by a linear search on the name, so a later call returns the pointer stored on the
// first call. When there is no open callback, or the file cannot be opened, the track is still
// stored, with no keys.
const SyncTrack* sync_get_track(SyncDevice* device, const char* name) {
    for (const auto& track : device->tracks)
        if (track->name == name) return track.get();

    auto track = std::make_unique<SyncTrack>();
    track->name = name;
    if (device->io.open) {
        // The '-' given here is turned back into '_' by track_open before it looks for a file
        // name.
        std::string path = device->base + "_" + encode_track_name(name, '-') + ".track";
        if (void* file = device->io.open(path.data(), "rb")) {
            const SyncIoCb& io = device->io;
            read_track_keys([&](unsigned char* destination, size_t n) { return io.read(destination, 1, n, file); },
                            track->keys);
            device->io.close(file);
        }
    }
    device->tracks.push_back(std::move(track));
    return device->tracks.back().get();
}

namespace {

// The last key whose row <= row, or -1 when row is before the first key.
int find_key_floor(const TrackKey* keys, int count, int row) {
    // Example: rows 0, 8, 16 and row 10. Mid 1 (8 < 10) sets lo to 2, then mid 2 (16 > 10) sets hi
    // to 2, so the search returns 1.
    int lo = 0, hi = count;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (keys[mid].row < row)
            lo = mid + 1;
        else if (keys[mid].row > row)
            hi = mid;
        else
            return mid;
    }
    return lo - 1;  // lo is the first key after row
}

int floor_to_int(double row) {
    double f = std::floor(row);
    // Clamps to the int range before the cast, which would otherwise be undefined for huge values.
    if (!(f > double(INT_MIN))) return INT_MIN;  // NaN lands here too
    if (f >= double(INT_MAX)) return INT_MAX;
    return static_cast<int>(f);
}

}  // namespace

double track_keys_value(const TrackKey* keys, size_t count, double row) {
    if (count == 0) return 0.0;
    const int n = static_cast<int>(count);
    int k = find_key_floor(keys, n, floor_to_int(row));
    if (k < 0) return keys[0].value;
    // At or past the last key there is no next key to interpolate toward.
    if (k >= n - 1) return keys[n - 1].value;

    const TrackKey& a = keys[k];
    const TrackKey& b = keys[k + 1];
    // t is measured from the unrounded row. Keys at 8 and 16 with row 10.5 give t = 0.3125.
    double t = (row - a.row) / (double(b.row) - a.row);
    float d = b.value - a.value;
    switch (a.type) {
    case KEY_STEP: return a.value;
    case KEY_LINEAR: return a.value + d * t;
    // This is the smoothstep weight: t = 0.5 gives 0.5, and it is 0 and 1 at the two ends.
    case KEY_SMOOTH: return a.value + d * (t * t * (3 - 2 * t));  // the weight first, as the player groups it
    case KEY_RAMP: return a.value + d * std::pow(t, 2.0);
    default: return 0.0;
    }
}

double sync_get_val(const SyncTrack* track, double row) {
    if (!track) return 0.0;
    return track_keys_value(track->keys.data(), track->keys.size(), row);
}

// ---------------------------------------------------------------------------
// The track set

SyncTrackSet sync_tracks{};

namespace {
// The table the I/O callbacks serve, fixed by open_sync_tracks.
const EmbeddedFile* open_table = nullptr;
int open_table_count = 0;
// An editing program's lookup, read in place of the open set while installed.
TrackSlotLookup installed_lookup = nullptr;
}  // namespace

// Rewrites the caller's path in place; SyncIoCb promises that path is writable.
void* track_open(char* path, const char*) {
    for (char* p = path; *p; ++p)
        if (*p == '-') *p = '_';
    for (int i = 0; i < open_table_count; ++i) {
        if (std::strcmp(path, open_table[i].name) != 0) continue;
        auto* handle = new (std::nothrow) TrackFileHandle{};
        if (!handle) return nullptr;
        handle->size = open_table[i].size;
        handle->bytes = open_table[i].bytes;
        return handle;
    }
    return nullptr;
}

size_t track_read(void* destination, size_t element_size, size_t element_count, void* handle) {
    auto* file = static_cast<TrackFileHandle*>(handle);
    // Reads past the end are cut to what is left, so reading the last 10 bytes with a request for
    // 16 returns 10 and leaves the position at size.
    size_t left = static_cast<size_t>(file->size - file->position);
    size_t n = std::min(left, element_size * element_count);
    if (n > 0) std::memcpy(destination, file->bytes + file->position, n);  // an empty file may have no bytes at all
    file->position += static_cast<int32_t>(n);
    return n;
}

int track_close(void* handle) {
    delete static_cast<TrackFileHandle*>(handle);
    return 0;
}

bool open_sync_tracks(const EmbeddedFile* table, int table_count) {
    // The previous device and its tracks are freed before open_table is replaced, so old handles
    // must not be used after this call.
    destroy_sync_tracks();
    SyncDevice* device = sync_create_device(SYNC_BASE_NAME);
    if (!device) return false;
    const SyncIoCb io{track_open, track_read, track_close};
    sync_set_io_cb(device, &io);
    open_table = table;
    open_table_count = table_count;
    sync_tracks.device = device;
    // Every slot is read here. A slot whose file is missing still gets a track, which reads 0.
    for (int slot = 0; slot < TRACK_COUNT; ++slot) sync_tracks.tracks[slot] = sync_get_track(device, track_name_table[slot]);
    return true;
}

void destroy_sync_tracks() {
    if (sync_tracks.device) sync_destroy_device(sync_tracks.device);
    sync_tracks = SyncTrackSet{};
}

double track_value(const SyncTrack* track, float row) { return sync_get_val(track, static_cast<double>(row)); }

double track_value(TrackSlot slot, float row) {
    if (slot < 0 || slot >= TRACK_COUNT) return 0.0;
    // An installed lookup takes precedence over the open set, but only for slots in range.
    if (installed_lookup) return installed_lookup(slot, row);
    return track_value(sync_tracks.tracks[slot], row);
}

void set_track_slot_lookup(TrackSlotLookup lookup) { installed_lookup = lookup; }

// ---------------------------------------------------------------------------
// The row clock

float music_time = 0.0f;
float current_row = 0.0f;

// Example: 705,600 bytes at 352,800 a second gives 2 s, which is row 13.333.
void update_row_clock(double playback_position_bytes) {
    double seconds = playback_position_bytes / PLAYBACK_BYTES_PER_SECOND;
    music_time = static_cast<float>(seconds);
    current_row = static_cast<float>(seconds * ROWS_PER_SECOND);
}
