// velmo-edit's link between the track editor and the running show, without
// the window: the editable tracks the frame reads, the connection, and what
// each editor command does to the tracks and the music.
//
// Each frame: edit_session_poll() before app_frame (the editor's changes show in
// that same frame), edit_session_follow() after it (the editor's cursor follows
// the row the frame showed). Neither ever waits on the network.
//
// - Until an editor answers, the tracks are the embedded timeline. When one
//   answers the greeting they start empty and fill with the keys it sends; when
//   the connection drops the last keys stay and the link tries again.
// - SET_KEY / DELETE_KEY edit the tracks; SET_ROW moves the music's playback
//   position to the row (playing or paused) and leaves a jump for
//   edit_session_frame; PAUSE stops and
//   restarts the music and its row clock; SAVE_TRACKS writes the 32 track
//   files into the save folder and says where.
// - A key of a track that the frame's updates read (every track but the
//   background, the captions and the post chain) changes the history from
//   the key before it on: that row is noted for edit_session_frame.
// - While playing, each change of the integer row is sent to the editor once.
//
// edit_session_frame is velmo-edit's whole frame, with exact jumps:
// - A jump replays the show's updates to the row (show_replay.h) at the show's
//   60 frames a second, in slices between drawn frames that show how far it
//   got (a slice lasts four times what is spent between slices, at least a
//   quarter second); the music waits meanwhile. A newer jump takes over the
//   older one's target. Once there it draws the frame the show draws at that
//   row; playing goes on from that state.
// - Paused, the frame is only drawn: no update, no step, no emission.
// - A history change at or before the row on screen redoes the replay to that
//   row (saved states before the change are kept); one after it drops the
//   saved states past the change and nothing else: play reaches it as the
//   show would.
#pragma once
#include <cstdint>
#include <string>

#include "app/editable_tracks.h"
#include "editor_link.h"

struct EditSession {
    EditorLink link;
    EditableTrackSet tracks;
    std::string save_dir = ".";
    int64_t last_row = -1;  // the integer row the editor was last told, or jumped to

    bool editor_paused = false;       // the editor's play state
    double jump_row = -1;             // a jump to make, or −1
    double history_changed_row = -1;  // the earliest row whose history changed, or −1
    bool replaying = false;
    double replay_row = 0;            // where the replay goes
    double replay_started_s = 0;      // steady clock seconds when it began
    int64_t replay_frames_at_start = 0;
    double last_slice_end_s = 0;      // when the last slice of the replay ended, or 0
};

// Music bytes per row: 352,800 bytes a second at 400 rows a minute.
inline constexpr double PLAYBACK_BYTES_PER_ROW = 352800.0 * 60.0 / 400.0;
static_assert(PLAYBACK_BYTES_PER_ROW == 52920.0);
// The row at the music's end (190 s): the last row there is to show.
inline constexpr double kMusicEndRow = 190.0 * 6.666666666666667;
// The frame rate of exact jumps: the show's manual clock.
inline constexpr int kReplayFps = 60;

// Opens the link (no connection yet) before the window exists. False with a
// line in *error when the host cannot be resolved.
bool edit_session_open(EditSession* session, const std::string& host, int port, const std::string& save_dir,
                       std::string* error);
// After app_init: copies the open tracks and makes the frame read the copy.
void edit_session_use_tracks(EditSession* session);
void edit_session_poll(EditSession* session, uint64_t now_ns);
void edit_session_follow(EditSession* session);
// One frame of velmo-edit: poll, update and draw (or replay, or only draw),
// follow. now_ns is the platform clock.
void edit_session_frame(EditSession* session, uint64_t now_ns);

// Whether the frame's updates read the track (so its keys shape the history).
bool track_shapes_history(int slot);
// The first row whose value changes when a key at `row` is set or deleted:
// the row of the key before it (interpolation from there changes), or 0.
double first_row_changed_by_key(const std::vector<TrackKey>& keys, int32_t row);
// Closes the link; the frame goes back to the show's own tracks.
void edit_session_close(EditSession* session);

// The 32 track files of `tracks` in the show's format, into directory (made when
// missing). On success *where is the folder's absolute path.
bool save_track_files(const EditableTrackSet& tracks, const std::string& directory, std::string* where,
                      std::string* error);
