// What a member becomes when a front end hands it out: the name it is
// written or shown under, the kind its first bytes tell, the colours an
// 8-bit picture gets (the palette found once per archive), the pixel limit,
// and the mode (as the module delivers it, converted, PNG, or as stored).
// extract, test, the mount and the thumbnailer all deliver through here, so a
// member is named and converted alike in each; and the words for an archive
// that cannot be opened are this layer's too, one wording for every program.
// The one header this folder offers the front ends above it.
#pragma once

#include "delivery/archives.h"
#include "delivery/bmp_to_png.h"
#include "delivery/content_type.h"
#include "delivery/deliver.h"
#include "delivery/member_select.h"
#include "delivery/output_names.h"
#include "delivery/palettes.h"
