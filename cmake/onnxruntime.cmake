# The recogniser runtime: fetched at set-up by scripts/fetch-onnxruntime.sh into the build tree, installed
# read-only beside the program and loaded at run time by its absolute path (never linked).
file(STRINGS ${CMAKE_SOURCE_DIR}/scripts/onnxruntime.pins ORT_PINS REGEX "^ORT_LIBRARY_SHA256=")
string(REPLACE "ORT_LIBRARY_SHA256=" "" ORT_LIBRARY_SHA256 "${ORT_PINS}")
# The sanitizer build uses the first build's copy.
set(ORT_DIR ${CMAKE_BINARY_DIR}/onnxruntime CACHE PATH "Where scripts/fetch-onnxruntime.sh put the recogniser runtime")
if(NOT EXISTS ${ORT_DIR}/include/onnxruntime_c_api.h OR NOT EXISTS ${ORT_DIR}/libonnxruntime.so.1)
  message(FATAL_ERROR "The recogniser runtime is missing: run scripts/fetch-onnxruntime.sh ${ORT_DIR}")
endif()

# The listening model's digests: they must equal what the model sources serve.
set(MODEL_VOCAB_SHA256 "0000000000000000000000000000000000000000000000000000000000000000" CACHE STRING
  "SHA-256 of edge-vocab.json as the model sources serve it")
set(MODEL_SHA256 "0000000000000000000000000000000000000000000000000000000000000000" CACHE STRING
  "SHA-256 of model.int8.onnx as the model sources serve it")

target_include_directories(mirevalt_core SYSTEM PUBLIC ${ORT_DIR}/include)
target_compile_definitions(mirevalt_core PUBLIC
  RECOGNISER_LIBRARY_PATH="${ORT_DIR}/libonnxruntime.so.1"
  RECOGNISER_LIBRARY_SHA256="${ORT_LIBRARY_SHA256}"
  MODEL_VOCAB_SHA256="${MODEL_VOCAB_SHA256}"
  MODEL_SHA256="${MODEL_SHA256}")
target_link_libraries(mirevalt_core PUBLIC ${CMAKE_DL_LIBS})
