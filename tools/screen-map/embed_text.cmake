# Writes the text of IN into OUT as the C++ character array NAME in namespace
# NAMESPACE, so a program carries the file it was built with.
file(READ "${IN}" text)
if(text MATCHES "\\)embedded\"")
  message(FATAL_ERROR "${IN} holds the raw-string end mark )embedded\"")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; edit that file.\nnamespace ${NAMESPACE} {\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"embedded(${text})embedded\";\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
