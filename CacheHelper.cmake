# Cache helper: reads and writes the unit's key/value cache through Redis or memcached.
add_library(kestrim7_cache STATIC ${CMAKE_CURRENT_LIST_DIR}/CacheHelper.cpp)
kestrim7_warnings(kestrim7_cache)
target_include_directories(kestrim7_cache PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(kestrim7_cache PUBLIC Boost::system Boost::headers kestrim7::loki
  PRIVATE kestrim7_redisclient kestrim7_memcachedclient)
