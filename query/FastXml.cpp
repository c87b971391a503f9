/*
 * Offers no fast tree build: BuildTreeFast returns false and leaves the build untouched.
 */
#include "ReplyTreeBuild.h"

bool BuildTreeFast(TReplyTree::TBuild&) { return false; }
