/*
 * Declares the handlers that the table in dispatch.cpp names. They share the Handler signature so
 * the table can store them as plain function pointers, and a handler needs an entry there to be
 * reachable by name. The dispatcher reads the arguments listed in that entry before it calls the
 * handler, and turns a thrown exception into a failed reply.
 */
#pragma once
// Every command the front end can call. Each takes its own arguments from `args` before any work.
#include "commands/command.h"

// Settings
Reply cmd_get_settings(Core& core, const Args& args);
Reply cmd_save_settings(Core& core, const Args& args);

// Gurbani database and search
Reply cmd_search(Core& core, const Args& args);
Reply cmd_get_section(Core& core, const Args& args);
Reply cmd_list_banis(Core& core, const Args& args);
Reply cmd_random_shabad(Core& core, const Args& args);
Reply cmd_db_status(Core& core, const Args& args);

// The line on screen, history, saved lines, running orders
Reply cmd_show_line(Core& core, const Args& args);
Reply cmd_set_visible(Core& core, const Args& args);
// `delta` is a signed integer, so the dispatcher lets negative steps through.
Reply cmd_step_live(Core& core, const Args& args);
Reply cmd_step_section_live(Core& core, const Args& args);
Reply cmd_jump_live(Core& core, const Args& args);
Reply cmd_set_overview(Core& core, const Args& args);
Reply cmd_show_announcement(Core& core, const Args& args);
Reply cmd_get_snapshot(Core& core, const Args& args);
Reply cmd_history_list(Core& core, const Args& args);
Reply cmd_history_clear(Core& core, const Args& args);
Reply cmd_saved_list(Core& core, const Args& args);
Reply cmd_saved_toggle(Core& core, const Args& args);
Reply cmd_sequences_list(Core& core, const Args& args);
// `id` may be null or left out. `items` is checked only for being there, so its shape is not
// settled before the handler runs.
Reply cmd_sequence_save(Core& core, const Args& args);
Reply cmd_sequence_delete(Core& core, const Args& args);
Reply cmd_sequences_restore(Core& core, const Args& args);

// Screens, phone remote, QR codes, media
Reply cmd_server_info(Core& core, const Args& args);
Reply cmd_list_monitors(Core& core, const Args& args);
Reply cmd_open_viewer(Core& core, const Args& args);
Reply cmd_close_viewer(Core& core, const Args& args);
Reply cmd_remote_info(Core& core, const Args& args);
Reply cmd_remote_new_pin(Core& core, const Args& args);
Reply cmd_qr_svg(Core& core, const Args& args);
// Takes a raw byte body, not named arguments, as do cmd_auto_decode and cmd_live_push.
Reply cmd_media_save(Core& core, const Args& args);
Reply cmd_media_list(Core& core, const Args& args);
Reply cmd_media_delete(Core& core, const Args& args);

// Data download
Reply cmd_sync_start(Core& core, const Args& args);
Reply cmd_sync_cancel(Core& core, const Args& args);
// Answers with an array of book ids. It is empty when nothing newer is offered and also when the
// check could not be made.
Reply cmd_data_update_check(Core& core, const Args& args);
Reply cmd_hukamnama_today(Core& core, const Args& args);

// Listening
Reply cmd_auto_status(Core& core, const Args& args);
Reply cmd_auto_download(Core& core, const Args& args);
Reply cmd_auto_cancel(Core& core, const Args& args);
Reply cmd_auto_load(Core& core, const Args& args);
Reply cmd_auto_unload(Core& core, const Args& args);
Reply cmd_auto_corpus(Core& core, const Args& args);
Reply cmd_auto_decode(Core& core, const Args& args);

// Streaming
Reply cmd_live_keys(Core& core, const Args& args);
// The streaming commands run on the UI thread before the dispatcher returns, so slow work in them
// holds up that thread.
Reply cmd_live_save_keys(Core& core, const Args& args);
Reply cmd_live_start(Core& core, const Args& args);
Reply cmd_live_push(Core& core, const Args& args);
Reply cmd_live_status(Core& core, const Args& args);
Reply cmd_live_stop(Core& core, const Args& args);
Reply cmd_live_media(Core& core, const Args& args);
Reply cmd_live_compositing(Core& core, const Args& args);
