# cmake -DSITE=DIR -DTEMPLATE=FILE -DFILES="a;b;c" -P make_service_worker.cmake:
# writes DIR/service_worker.js from TEMPLATE with the site's files listed
# and a digest of their bytes as its version, so that any change of the
# page, the program or the data makes a new service worker.
set(digests "")
set(list "'./'")
foreach(file ${FILES})
  file(SHA256 ${SITE}/${file} digest)
  string(APPEND digests "${file} ${digest}\n")
  string(APPEND list ", '${file}'")
endforeach()
string(SHA256 SITE_DIGEST "${digests}")
string(SUBSTRING ${SITE_DIGEST} 0 16 SITE_DIGEST)
set(SITE_FILES ${list})
configure_file(${TEMPLATE} ${SITE}/service_worker.js @ONLY)
