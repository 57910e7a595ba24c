#!/bin/sh
# The signed self-extractors again, built from the PE32+ stub: its optional
# header is longer, so the certificate table, the checksum and the end of the
# headers that the header CRC covers all sit elsewhere than in a PE32 file.
# Signing and the header CRC are the one place where the PE32+ build shows
# what the PE32 runs cannot; every other behaviour is proved on the product.
E2E_ARCH=pe32+ exec sh "$(dirname "$0")/signed-wine.sh"
