#pragma once
// The program's own rsync engine: block sums, the delta search against the
// server's block list, the block records the upload sends, and the
// signature, load and patch jobs over files.
#include "transfer/rsync/block_delta.h"
#include "transfer/rsync/jsonsig.h"
#include "transfer/rsync/rsync_base.h"
#include "transfer/rsync/rsync_base64.h"
#include "transfer/rsync/rsync_delta.h"
#include "transfer/rsync/rsync_files.h"
#include "transfer/rsync/rsync_job.h"
#include "transfer/rsync/rsync_patch.h"
#include "transfer/rsync/rsync_sigfile.h"
#include "transfer/rsync/rsync_signature.h"
#include "transfer/rsync/rsync_sums.h"
