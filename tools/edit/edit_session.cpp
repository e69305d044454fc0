#include "edit_session.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "app/frame_driver.h"
#include "app/parts.h"
#include "app/show_replay.h"
#include "app/sync_tracks.h"
#include "audio/music.h"
#include "audio/pcm_format.h"
#include "platform/clock.h"
#include "track_compiler/track_compiler.h"

namespace {

void jump_to_row(EditSession* session, uint32_t row) {
    // Rows past the music's end show its last frame.
    const double to = std::min(static_cast<double>(row), kMusicEndRow);
    seek_playback_position(to * PLAYBACK_BYTES_PER_ROW);
    session->jump_row = to;
    session->last_row = row;  // the editor knows where it sent us
}

void note_key_change(EditSession* session, int slot, int32_t row) {
    if (!track_shapes_history(slot)) return;
    const double from = first_row_changed_by_key(session->tracks.tracks[slot], row);
    if (session->history_changed_row < 0 || from < session->history_changed_row) session->history_changed_row = from;
}

void save(EditSession* session) {
    std::string where, error;
    if (save_track_files(session->tracks, session->save_dir, &where, &error)) {
        std::printf("velmo-edit: saved %d track files to %s\n", TRACK_COUNT, where.c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "velmo-edit: the tracks were not saved: %s\n", error.c_str());
    }
}

void apply(EditSession* session, const EditorMessage& message) {
    switch (message.command) {
    case EDITOR_SET_KEY:
        note_key_change(session, message.track, message.row);
        set_track_key(&session->tracks.tracks[message.track], TrackKey{message.row, message.value, message.type});
        break;
    case EDITOR_DELETE_KEY:
        note_key_change(session, message.track, message.row);
        delete_track_key(&session->tracks.tracks[message.track], message.row); break;
    case EDITOR_SET_ROW: jump_to_row(session, message.target_row); break;
    case EDITOR_PAUSE:
        session->editor_paused = message.paused;
        if (!session->replaying) set_music_paused(message.paused);  // else once the replay lands
        break;
    case EDITOR_SAVE_TRACKS: save(session); break;
    case EDITOR_GET_TRACK: break;  // the parser never yields it
    }
}

}  // namespace

bool edit_session_open(EditSession* session, const std::string& host, int port, const std::string& save_dir,
                       std::string* error) {
    session->save_dir = save_dir;
    session->last_row = -1;
    std::vector<std::string> names(std::begin(track_name_table), std::end(track_name_table));
    return editor_link_open(&session->link, host, port, std::move(names), error);
}

void edit_session_use_tracks(EditSession* session) {
    copy_open_tracks(&session->tracks);
    use_editable_tracks(&session->tracks);
}

void edit_session_poll(EditSession* session, uint64_t now_ns) {
    EditorLinkEvents events;
    editor_link_poll(&session->link, now_ns, &events);
    if (events.greeted) {
        clear_tracks(&session->tracks);  // the editor sends every key it has
        session->last_row = -1;          // and learns where the music is
        session->history_changed_row = 0;
    }
    for (const EditorMessage& message : events.messages) apply(session, message);
}

void edit_session_follow(EditSession* session) {
    if (!editor_link_connected(session->link) || music_paused()) return;
    const auto row = static_cast<int64_t>(std::floor(current_row));
    if (row == session->last_row) return;
    session->last_row = row;
    editor_link_send_row(&session->link, static_cast<uint32_t>(row));
}

bool track_shapes_history(int slot) {
    if (slot == TRACK_BG_INDEX || slot == TRACK_POST_GLOW || slot == TRACK_POST_VIGNETTE) return false;
    return !(slot >= TRACK_IMG0_ALPHA && slot <= TRACK_IMG1_Y);
}

double first_row_changed_by_key(const std::vector<TrackKey>& keys, int32_t row) {
    double from = 0;
    for (const TrackKey& key : keys) {
        if (key.row >= row) break;
        from = key.row;
    }
    return from;
}

namespace {

double steady_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The show frame a row is drawn at, and the replay's target for it: the
// updates up to and including that frame's.
int64_t frame_of_row(double row) { return first_frame_at(kReplayFps, row / ROWS_PER_SECOND); }

void start_replay(EditSession* session, double row) {
    if (!session->replaying) {
        session->replay_started_s = steady_seconds();
        session->replay_frames_at_start = replay_frames_run();
    }
    session->replaying = true;
    session->replay_row = row;
    scene_setup_afresh_requested = false;  // the replay sets every scene up as the show does
    replay_set_target(frame_of_row(row) + 1);
    set_music_paused(true);  // the music waits for the picture
}

// The replay is there: the music continues from that frame, as the editor wants it.
void land(EditSession* session) {
    const int64_t frame = replay_next_frame() - 1;
    seek_playback_position(static_cast<double>(music_frames_before(kReplayFps, frame)) * kPcmBytesPerFrame);
    set_music_paused(session->editor_paused);
    session->replaying = false;
    const double took = steady_seconds() - session->replay_started_s;
    const int64_t frames = replay_frames_run() - session->replay_frames_at_start;
    std::printf("velmo-edit: at row %.2f after replaying %lld frames in %.2f s (%.0f frames a second)\n",
                current_row, static_cast<long long>(frames), took, took > 0 ? frames / took : 0.0);
    std::fflush(stdout);
}

// The row on screen: the replay's while paused on the grid, else the music's.
double shown_row() { return current_row; }

}  // namespace

void edit_session_frame(EditSession* session, uint64_t now_ns) {
    edit_session_poll(session, now_ns);
    if (frame_driver.loading) {
        app_frame();
        if (!frame_driver.loading) replay_start(kReplayFps);  // the state before show frame 0
        edit_session_follow(session);
        return;
    }
    if (session->history_changed_row >= 0) {
        const double from = session->history_changed_row;
        session->history_changed_row = -1;
        replay_forget_from_row(from);
        if (!session->replaying && from <= shown_row()) start_replay(session, shown_row());
    }
    if (session->jump_row >= 0) {
        start_replay(session, session->jump_row);
        session->jump_row = -1;
    }
    if (session->replaying) {
        platform::clock_laptime(&frame_driver.last_frame_time);  // the next played frame starts from now
        // Most of the time goes to the replay: the picture of how far it got
        // (drawn and shown between two slices) takes at most a fifth, as a
        // scene's frame is slow to draw on a CPU renderer, and shows at least
        // every quarter of a second otherwise.
        const double now = steady_seconds();
        const double between = session->last_slice_end_s > 0 ? now - session->last_slice_end_s : 0;
        const bool there = replay_advance(std::max(0.25, 4 * between));
        session->last_slice_end_s = there ? 0 : steady_seconds();
        if (there) land(session);
        frame_draw();
    } else if (music_paused()) {
        platform::clock_laptime(&frame_driver.last_frame_time);
        frame_draw();  // held still
    } else {
        app_frame();
        replay_leave();  // played at the display's pace, off the replay's grid
    }
    edit_session_follow(session);
}

void edit_session_close(EditSession* session) {
    editor_link_close(&session->link);
    if (editable_tracks_in_use() == &session->tracks) use_editable_tracks(nullptr);
}

bool save_track_files(const EditableTrackSet& tracks, const std::string& directory, std::string* where,
                      std::string* error) {
    CompiledTimeline timeline;
    for (int slot = 0; slot < TRACK_COUNT; ++slot) timeline.tracks[slot] = tracks.tracks[slot];
    if (!write_track_files(timeline, directory, *error)) return false;
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(directory, ec);
    *where = ec ? directory : absolute.lexically_normal().string();
    return true;
}
