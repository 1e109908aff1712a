# Puts the page's script and emscripten's glue into the page template (cmake -P). What is left of
# the template's markers, the wasm and the production, is filled in by `introtool web`.
#   -DPAGE_HTML=page.html -DPAGE_SCRIPT=page.js -DGLUE=intro-web.js -DOUT=intro-web-page.html
file(READ "${PAGE_HTML}" page)
file(READ "${PAGE_SCRIPT}" script)
file(READ "${GLUE}" glue)
# Inside a <script> element the text "</script" would end it early; in JavaScript "<\/" reads the same.
string(REPLACE "</script" "<\\/script" script "${script}")
string(REPLACE "</script" "<\\/script" glue "${glue}")
string(FIND "${page}" "@INTRO_GLUE@" at_glue)
string(FIND "${page}" "@INTRO_PAGE_SCRIPT@" at_script)
if(at_script LESS 0 OR at_glue LESS 0 OR at_script LESS at_glue)
  message(FATAL_ERROR "${PAGE_HTML}: the script markers are missing or out of order")
endif()
# Split at the markers rather than replace, so that nothing inside the scripts is ever taken for one.
string(SUBSTRING "${page}" 0 ${at_glue} head)
math(EXPR after_glue "${at_glue} + 12")
math(EXPR between "${at_script} - ${after_glue}")
string(SUBSTRING "${page}" ${after_glue} ${between} middle)
math(EXPR after_script "${at_script} + 19")
string(SUBSTRING "${page}" ${after_script} -1 tail)
file(WRITE "${OUT}.tmp" "${head}${glue}${middle}${script}${tail}")
file(RENAME "${OUT}.tmp" "${OUT}")
