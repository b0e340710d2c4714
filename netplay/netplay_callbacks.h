/* The launcher's network-play callback table and the plain C records passed
 * through it. The launcher's network-play pages never reach a network
 * themselves: a host hands them this table. The program entry of this build
 * passes none, so those pages stay unreachable; a null entry means the host
 * does not offer that feature. Texts are NUL-terminated in their arrays,
 * integers and flags are 32-bit. */
#ifndef BRANTOVEX_NETPLAY_NETPLAY_CALLBACKS_H
#define BRANTOVEX_NETPLAY_NETPLAY_CALLBACKS_H

#include <stddef.h>
#include <stdint.h>

#include "config/launcher_records.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Filled through list_get and handed back to join as the chosen room. Every field is a multiple of
   four bytes long, so the record has no padding. */
typedef struct NetplayLobbyRow {
    /* After the "lan:" prefix and the terminator, 35 characters remain for host and port. */
    char id[40]; /* "lan:" and host:port for a LAN or Direct IP room */
    char name[160];
    int32_t players;
    int32_t max_players;
    int32_t locked;     /* password */
    int32_t latency_ms; /* negative: not measured */
    int32_t kind;       /* 1 linked consoles */
    /* Room for three characters and the terminator. The length of four also keeps the integers
       after it aligned. */
    char country[4];
    int32_t spectators_allowed;
    int32_t max_spectators;
    int32_t spectators;
} NetplayLobbyRow;

/* Filled through online_get: 172 bytes of text followed by three integers. */
typedef struct NetplayOnlinePlayer {
    char name[64];
    char id[40];
    char country[4];
    /* Shorter than the 160 bytes of NetplayLobbyRow::name, so a room name of full length would not
       fit here whole. */
    char lobby[64]; /* the room they are in */
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_you;
} NetplayOnlinePlayer;

/* Filled through member_get, one record for each index. Like the other records here it holds its
   texts in place, so a plain copy of it is complete. */
typedef struct NetplayMember {
    /* member_get is asked by index, while kick and move_member take slots. Pass this field to them
       and not the loop index. */
    int32_t slot;
    char name[64];
    char id[40];
    int32_t ready;
    int32_t host;
    int32_t latency_ms; /* negative: not measured */
    int32_t is_you;
    int32_t bios_known;
    int32_t bios_has_scph1001;
    int32_t bios_openbios;
    int32_t spectator;
    int32_t card_capable; /* 0: an older launcher that cannot bring a card */
    int32_t card_available;
    int32_t card_in;
    /* Occupies bytes 152 to 155, which keeps the size a multiple of four without padding at the
       end. */
    char country[4];
} NetplayMember;

/* Shared by two separate lists, read through chat_get and server_chat_get. */
typedef struct NetplayChatMessage {
    char sender[64];
    char message_id[40];
    char sender_id[40];
    /* Holds 255 bytes and the terminator. The send callbacks take a text without a length, so a
       longer line cannot come back whole in one record. */
    char text[256];
    int32_t mine;
    int32_t system; /* server notice */
    int32_t seq;    /* changes when a new line arrives */
} NetplayChatMessage;

/* Filled through host_address. The table has no count entry for these, so a caller walking the
   indexes has to go by the return value. */
typedef struct NetplayHostAddress {
    char address[64];
    char label[64]; /* for example the adapter name */
} NetplayHostAddress;

/* Filled through automatch_ruleset_get; automatch_queue then takes a ruleset by its id text, not
   by its index. */
typedef struct NetplayRuleset {
    char id[32];
    char title[48];
    char short_title[64]; /* shown instead of the title when set */
    char description[128];
    char release[20];
} NetplayRuleset;

/* Filled through automatch_found_get, which takes no index, so the table can present one offer at
   a time. The record is 204 bytes: 196 of text and two integers. */
typedef struct NetplayMatchOffer {
    char name[64]; /* "Opponent" when empty */
    char handle[64];
    char country[4];
    char queue[64];
    int32_t latency_ms; /* negative: not measured */
    int32_t seconds_left;
} NetplayMatchOffer;

/* Declared without its fields because the callbacks pass it by pointer only. The struct keyword is
   needed in their signatures for C. */
struct TarvoLauncherCSettings;

/* Entry n lies n * 8 bytes from the start. Entry 0 is passed as the first
 * argument of every callback; the reserved entries are not used by the
 * launcher. Texts returned stay valid until the next call of that entry. */
typedef struct TarvoLauncherCNetplayCallbacks {
    /* Typed void* so that the host can keep state of its own kind behind it; the launcher has to
       hand it back with each call. */
    void* user;                                                   /* 0 */
    /* The host owns the returned text. Copy it if it must outlive the next call of this entry. */
    const char* (*lobby_url)(void* user);                         /* 1 */
    void (*set_lobby_url)(void* user, const char* url);           /* 2 */
    void (*connect)(void* user);                                  /* 3 */
    int (*connected)(void* user);                                 /* 4 */
    void (*pump)(void* user);                                     /* 5 */
    void (*set_display_name)(void* user, const char* name);       /* 6 */
    const char* (*display_name)(void* user);                      /* 7 */
    void (*request_list)(void* user);                             /* 8 */
    int (*list_count)(void* user);                                /* 9 */
    /* The caller supplies the row and the host fills it, so nothing has to be released afterwards. */
    int (*list_get)(void* user, int index, NetplayLobbyRow* row); /* 10 */
    /* Unlike lobby_url, this writes into a buffer the caller owns, so the result does not depend
       on later calls. */
    int (*local_address)(void* user, char* buf, size_t capacity); /* 11 */
    int (*public_ip)(void* user, char* buf, size_t capacity);     /* 12 */
    /* 0 created (the 96-byte endpoint then holds the final address and
     * port), -4 port in use, else another failure. */
    int (*create)(void* user, const char* name, char* endpoint, const char* password,
                  const struct TarvoLauncherCSettings* settings, int lan, int max_players); /* 13 */
    /* 0 joined, -2 wrong password, -3 no LAN lobby there, else failure. */
    int (*join)(void* user, const NetplayLobbyRow* row, const char* password,
                const char* guest_bind);                             /* 14 */
    void (*leave)(void* user);                                       /* 15 */
    int (*in_lobby)(void* user);                                     /* 16 */
    int (*is_host)(void* user);                                      /* 17 */
    int (*member_count)(void* user);                                 /* 18 */
    int (*member_get)(void* user, int index, NetplayMember* member); /* 19 */
    int (*move_member)(void* user, int from_slot, int to_slot);      /* 20 */
    /* The two placeholders fill bytes 168 to 183 and keep set_mods_ready at 184. Removing one
       would make the callers of every later entry jump through the wrong pointer. */
    void* reserved21;
    void* reserved22;
    void (*set_mods_ready)(void* user, int ready);                                   /* 23 */
    int (*request_start)(void* user, const struct TarvoLauncherCSettings* settings); /* 24 */
    int (*launch_pending)(void* user);                                               /* 25 */
    void (*launch_taken)(void* user);                                                /* 26 */
    /* The record type comes in through config/launcher_records.h, and its size is checked at the
       end of this header. */
    int (*take_launch)(void* user, TarvoLauncherCNetplayLaunch* launch);             /* 27 */
    int (*host_address)(void* user, int index, NetplayHostAddress* address);         /* 28 */
    void (*kick)(void* user, int slot);                                              /* 29 */
    const char* (*last_error)(void* user);                                           /* 30 */
    void (*clear_last_error)(void* user);                                            /* 31 */
    /* Reading and setting a value are separate entries, here and in the pairs below. Either
       pointer may be null, so test the one about to be called and not its partner. */
    int (*input_delay)(void* user);                                                  /* 32 */
    void (*set_input_delay)(void* user, int frames);                                 /* 33 */
    int (*room_flag_a)(void* user);                                                  /* 34 */
    /* Keeps entry 36 at byte 288. */
    void* reserved35;
    int (*room_max_players)(void* user); /* 36 */
    int (*room_flag_b)(void* user);      /* 37 */
    void* reserved38;
    int (*rollback)(void* user);                          /* 39 */
    void (*set_rollback)(void* user, int on);             /* 40 */
    int (*input_prediction)(void* user);                  /* 41 */
    void (*set_input_prediction)(void* user, int frames); /* 42 */
    int (*multitap_analog)(void* user);                   /* 43 */
    void (*set_multitap_analog)(void* user, int on);      /* 44 */
    int (*connecting)(void* user);                        /* 45 */
    /* A match negotiated elsewhere and handed over in a launch-record file:
     * non-zero refuses the record, with the reason in `error`. */
    int (*accept_launch_record)(void* user, const char* record, char* error,
                                size_t capacity); /* 46 */
    /* Fills the zeroed match record; 0 (or a record left unsettled) fails. */
    int (*settle_match)(void* user, TarvoLauncherCNetplayLaunch* match); /* 47 */
    void (*match_settled)(void* user);                                   /* 48 */
    void* reserved49;
    void (*cancel_downloads)(void* user);                                          /* 50 */
    int (*download_progress)(void* user);                                          /* 51 */
    int (*transfer_error)(void* user, char* buf, size_t capacity);                 /* 52 */
    int (*lobby_kinds_offered)(void* user);                                        /* 53 */
    int (*lobby_kind)(void* user);                                                 /* 54 */
    void (*set_lobby_kind)(void* user, int kind);                                  /* 55 */
    void (*mods_changed)(void* user);                                              /* 56 */
    int (*plan_count)(void* user);                                                 /* 57 */
    /* The row is passed as void*, so the compiler cannot check its type. The launcher and the host
       must agree on its layout themselves. */
    int (*plan_get)(void* user, int index, void* plan_row);                        /* 58 */
    int (*missing_count)(void* user, int before_start);                            /* 59 */
    int (*download_all)(void* user);                                               /* 60 */
    int (*downloads_supported)(void* user);                                        /* 61 */
    /* Takes an index into the plan, as plan_get does, and not a member slot. */
    int (*download_one)(void* user, int plan_index);                               /* 62 */
    int (*download_one_progress)(void* user, int plan_index);                      /* 63 */
    int (*seat_move_self)(void* user, int slot);                                   /* 64 */
    int (*seat_swap_request)(void* user, int slot);                                /* 65 */
    /* Gives its answer in three places: the return value, the name buffer and the integer behind
       slot. */
    int (*seat_swap_incoming)(void* user, char* name, size_t capacity, int* slot); /* 66 */
    void (*seat_swap_respond)(void* user, int accept);                             /* 67 */
    int (*seat_swap_outgoing)(void* user);                                         /* 68 */
    void (*seat_swap_clear)(void* user);                                           /* 69 */
    int (*allow_spectators)(void* user);                                           /* 70 */
    void (*set_allow_spectators)(void* user, int on);                              /* 71 */
    int (*spectators_offered)(void* user);                                         /* 72 */
    int (*max_spectators)(void* user);                                             /* 73 */
    void* reserved74;
    void* reserved75;
    /* Has an integer argument besides user, unlike max_spectators next to it; both sides must keep
       it for the calls to match. */
    int (*spectator_slot_base)(void* user, int zero);                                  /* 76 */
    void (*set_memcard_offer)(void* user, int available, int bring);                   /* 77 */
    int (*guest_memcards_allowed)(void* user);                                         /* 78 */
    void (*set_guest_memcards_allowed)(void* user, int on);                            /* 79 */
    int (*chat_send)(void* user, const char* text);                                    /* 80 */
    /* Counts the lines for chat_get. The server chat has its own count, so an index from one list
       means nothing in the other. */
    int (*chat_count)(void* user);                                                     /* 81 */
    int (*chat_get)(void* user, int index, NetplayChatMessage* message);               /* 82 */
    int (*host_may_spectate)(void* user, int member_slot);                             /* 83 */
    int (*online_count)(void* user);                                                   /* 84 */
    int (*online_get)(void* user, int index, NetplayOnlinePlayer* player);             /* 85 */
    int (*server_chat_send)(void* user, const char* text);                             /* 86 */
    int (*server_chat_count)(void* user);                                              /* 87 */
    int (*server_chat_get)(void* user, int index, NetplayChatMessage* message);        /* 88 */
    int (*name_rejected)(void* user, const char* name);                                /* 89 */
    int (*signin_offered)(void* user);                                                 /* 90 */
    int (*start_signin)(void* user);                                                   /* 91 */
    int (*signin_state)(void* user); /* 1 in progress, 2 signed in, 3 not signed in */ /* 92 */
    const char* (*signin_name)(void* user);                                            /* 93 */
    /* The text lasts until the next call of this entry. To compare the handles of two names, copy
       the first before asking for the second. */
    const char* (*signin_handle)(void* user, const char* name);                        /* 94 */
    const char* (*signin_error)(void* user);                                           /* 95 */
    void (*sign_out)(void* user);                                                      /* 96 */
    int (*set_signed_in_name)(void* user, const char* name);                           /* 97 */
    /* message_ids points to count separate strings, so count must match the array's real length. */
    int (*report_message)(void* user, const char* const* message_ids, int count, const char* reason,
                          const char* note);                                           /* 98 */
    /* Takes one text for the whole set of ids, in contrast to the array that report_message takes. */
    void (*set_blocks)(void* user, const char* ids);                                   /* 99 */
    void (*set_list_filter)(void* user, int filter); /* 1 LAN / Direct IP, 2 online */ /* 100 */
    int (*automatch_available)(void* user);                                            /* 101 */
    int (*automatch_ruleset_count)(void* user);                                        /* 102 */
    int (*automatch_ruleset_get)(void* user, int index, NetplayRuleset* ruleset);      /* 103 */
    int (*automatch_queue)(void* user, const char* ruleset_id);                        /* 104 */
    void (*automatch_cancel)(void* user);                                              /* 105 */
    int (*automatch_state)(void* user); /* 1 queued, 2 offered, 3 waiting */           /* 106 */
    int (*automatch_queued_secs)(void* user);                                          /* 107 */
    int (*automatch_pool)(void* user);                                                 /* 108 */
    int (*automatch_found_get)(void* user, NetplayMatchOffer* offer);                  /* 109 */
    void (*automatch_accept)(void* user, int accept);                                  /* 110 */
    const char* (*automatch_error)(void* user);                                        /* 111 */
    int (*connection_type_count)(void* user);                                          /* 112 */
    /* Yields two values: the name as the result and the type's id through the pointer.
       set_connection_type expects that id, which need not equal the index. */
    const char* (*connection_type_name)(void* user, int index, int* id);               /* 113 */
    int (*connection_type)(void* user);                                                /* 114 */
    void (*set_connection_type)(void* user, int id);                                   /* 115 */
    /* Answers for a given kind of room and player number, where room_max_players takes no such
       arguments. */
    int (*room_max_players_for)(void* user, int lan, int profile_players);             /* 116 */
    int (*set_max_players)(void* user, int players);                                   /* 117 */
    /* Three placeholders cover bytes 944 to 967, so that match_relay stays at 121 * 8 = 968. */
    void* reserved118;
    void* reserved119;
    void* reserved120;
    int (*match_relay)(void* user, char* buf, size_t capacity); /* 121 */
} TarvoLauncherCNetplayCallbacks;

#ifdef __cplusplus
}
#endif

#ifdef __cplusplus
/* C++ has static_assert as a keyword, whereas C11 spells it _Static_assert. The macro lets one
   list of checks serve both languages. */
#define BX_NETPLAY_STATIC_ASSERT static_assert
#else
#define BX_NETPLAY_STATIC_ASSERT _Static_assert
#endif
/* The host and the launcher may be compiled separately, so a changed size has to stop the build
   here instead of shifting fields at run time. */
BX_NETPLAY_STATIC_ASSERT(sizeof(TarvoLauncherCNetplayLaunch) == 244,
                         "the launch record is 244 bytes");
/* 40 + 160 + 5 * 4 + 4 + 3 * 4 = 236. A size check does not notice two fields of equal length
   changing places. */
BX_NETPLAY_STATIC_ASSERT(sizeof(NetplayLobbyRow) == 236, "a lobby row is 236 bytes");
BX_NETPLAY_STATIC_ASSERT(sizeof(NetplayOnlinePlayer) == 184, "an online player is 184 bytes");
/* Slot, name and id take 108 bytes, eleven integers 44 and the country 4. */
BX_NETPLAY_STATIC_ASSERT(sizeof(NetplayMember) == 156, "a member is 156 bytes");
/* Four texts take 400 bytes and three integers 12. */
BX_NETPLAY_STATIC_ASSERT(sizeof(NetplayChatMessage) == 412, "a chat message is 412 bytes");
BX_NETPLAY_STATIC_ASSERT(sizeof(NetplayHostAddress) == 128, "a host address is 128 bytes");
BX_NETPLAY_STATIC_ASSERT(sizeof(NetplayRuleset) == 292, "a ruleset is 292 bytes");
/* 122 pointers of 8 bytes make 976. A target with 4-byte pointers would give 488 and fail to
   build. An added or dropped entry is caught too, but two swapped entries are not. */
BX_NETPLAY_STATIC_ASSERT(sizeof(TarvoLauncherCNetplayCallbacks) == 122 * 8,
                         "the callback table holds entries 0..121");
#undef BX_NETPLAY_STATIC_ASSERT

#endif
