/*
 * Declares the history's message formats as one X-macro list. Each F(id, format) pair names a
 * message and its text, and %1, %2, %3 take a TMessage's arguments in order, as HistoryStore.cpp
 * passes them: for example path, reason and new name to kHistoryMovedAside.
 */
#pragma once
// What the history says of its file and of a write or read that failed:
// lines for the tools and for the window, made where the failure arises.

#include "platform/streams/Message.h"

// Some formats wrap other messages: kHistoryNotRecorded and kHistoryOffForRun take a whole message
// as %1, such as kHistoryOutOfMemory or a kHistoryLocked line. Each use passes as many arguments
// as the format's highest placeholder.
#define HISTORY_FORMATS(F)                                                                             \
    F(kHistoryOffForRun, "history is off for this run: %1")                                          \
    F(kHistoryFolderUnwritable, "the folder %1 cannot be written")                                   \
    F(kHistoryLockUnwritable, "the folder of %1 cannot be written")                                  \
    F(kHistoryDamaged, "%1 is damaged (%2)")                                                          \
    F(kHistoryUnreadable, "%1 cannot be read: %2")                                                    \
    F(kHistoryNewer, "%1 was written by a newer version of the program (schema %2)")                  \
    F(kHistoryNoSetUp, "%1 cannot be set up: %2")                                                     \
    F(kHistoryLocked, "%1 is locked by another program")                                              \
    F(kHistoryNoOpen, "%1 cannot be opened: %2")                                                      \
    F(kHistoryDamagedInUse, "%1 is damaged (%2) and in use by another program")                       \
    F(kHistoryMovedAside, "history: %1 was damaged (%2); it was moved aside as %3 and a new one started") \
    F(kHistoryOff, "history is off")                                                                  \
    F(kHistoryNotRecorded, "history: this exchange was not recorded: %1")                             \
    F(kHistoryOutOfMemory, "out of memory")                                                           \
    F(kHistoryDiskFull, "the disk is full")                                                           \
    F(kHistoryReadOnly, "the history file is read-only")                                              \
    F(kHistoryBusy, "another program held the history file too long")                                 \
    F(kHistoryEntryGone, "the entry is no longer in the history")                                     \
    F(kHistoryBodyMissing, "the entry's reply body is missing")                                       \
    F(kHistoryBodyDamaged, "the stored reply body is damaged")
// Expands the list once through TESSAVO_FORMAT_LIST under the name kHistoryFormats.
TESSAVO_FORMAT_LIST(kHistoryFormats, HISTORY_FORMATS)
