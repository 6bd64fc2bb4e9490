#pragma once

namespace orvane::catalogChecks {

// The columns a shoot row's checksum covers, in the order a save feeds them (the snapshot's
// checksum last, then the number of clip rows of the shoot), followed by its checksum and rowid.
inline constexpr const char* shootQuery =
    "SELECT id, name, created_at, clip_count, best_take_count, garbage_count, total_bytes, primary_drive, "
    "backup_drive, safe_to_format, verification_version, snapshot_sha256, row_sha256, rowid FROM shoots";
inline constexpr int shootColumns = 12;

// The 25 columns of a clip row in order, then its checksum and rowid.
inline constexpr const char* clipQuery =
    "SELECT id, shoot_id, shoot_name, file_name, card_name, camera_label, codec, resolution, fps, duration, "
    "clean_in, clean_out, start_timecode, bin, is_best_take, take_rank, take_score, flags_text, transcript, "
    "crew_comments, xxh64, primary_path, backup_path, thumbnail_path, capture_date, row_sha256, rowid FROM clips";
inline constexpr int clipColumns = 25;

}  // namespace orvane::catalogChecks
