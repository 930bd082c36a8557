# The gallery's test renders every entry and probes a few pictures.
set(VK_TEST_GUI ON)
target_link_libraries(${VK_TEST_TARGET} PRIVATE vk_gallery_entries ux_preferences_pages vk_gallery)
# Each area is rendered once per process (GalleryPictures): a few
# processes, so that the areas render side by side.
set(VK_TEST_SHARDS 3)
