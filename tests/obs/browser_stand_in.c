/* A test-only OBS module: Debian's OBS has no browser source, so this one
 * registers the input kind "browser_source" with the keys the program sets
 * as defaults and a "refreshnocache" button whose press writes one line to
 * OBS's log, naming the input and its URL. It draws nothing. Never shipped. */
#include <obs-module.h>

OBS_DECLARE_MODULE()

struct stand_in {
  /* The pointer is kept without taking a reference, so stand_in_destroy has nothing to release.
     The button handler needs it to look up the input's name and its settings at the time of the
     press. */
  obs_source_t *source;
  uint32_t width, height;
};

static const char *stand_in_name(void *unused) {
  (void)unused;
  return "Browser (test stand-in)";
}

static void stand_in_update(void *data, obs_data_t *settings) {
  struct stand_in *s = data;
  s->width = (uint32_t)obs_data_get_int(settings, "width");
  s->height = (uint32_t)obs_data_get_int(settings, "height");
}

static void *stand_in_create(obs_data_t *settings, obs_source_t *source) {
  /* bzalloc hands back zeroed memory from OBS's own allocator, which is why stand_in_destroy has
     to pair it with bfree and not free. */
  struct stand_in *s = bzalloc(sizeof(*s));
  s->source = source;
  /* Read the size at once, so that the width and height callbacks answer with the configured
     values as soon as the source exists. */
  stand_in_update(s, settings);
  return s;
}

static void stand_in_destroy(void *data) { bfree(data); }

static void stand_in_defaults(obs_data_t *settings) {
  obs_data_set_default_string(settings, "url", "about:blank");
  obs_data_set_default_int(settings, "width", 800);
  obs_data_set_default_int(settings, "height", 600);
  obs_data_set_default_bool(settings, "reroute_audio", false);
  obs_data_set_default_bool(settings, "shutdown", false);
  obs_data_set_default_bool(settings, "restart_when_active", false);
}

static bool stand_in_refresh(obs_properties_t *props, obs_property_t *prop, void *data) {
  (void)props;
  (void)prop;
  struct stand_in *s = data;
  /* This call adds a reference, dropped by obs_data_release below. The URL string belongs to the
     settings object, so the release has to come after the log line. */
  obs_data_t *settings = obs_source_get_settings(s->source);
  blog(LOG_INFO, "[browser-stand-in] refreshnocache name=\"%s\" url=\"%s\"", obs_source_get_name(s->source),
       obs_data_get_string(settings, "url"));
  obs_data_release(settings);
  /* False tells OBS that the properties view need not be rebuilt, since the press changes no
     property. */
  return false;
}

static obs_properties_t *stand_in_properties(void *data) {
  (void)data;
  obs_properties_t *props = obs_properties_create();
  obs_properties_add_text(props, "url", "URL", OBS_TEXT_DEFAULT);
  obs_properties_add_int(props, "width", "Width", 1, 8192, 1);
  obs_properties_add_int(props, "height", "Height", 1, 8192, 1);
  obs_properties_add_bool(props, "reroute_audio", "Control audio via OBS");
  obs_properties_add_bool(props, "shutdown", "Shutdown source when not visible");
  obs_properties_add_bool(props, "restart_when_active", "Refresh browser when scene becomes active");
  obs_properties_add_button(props, "refreshnocache", "Refresh cache of current page", stand_in_refresh);
  return props;
}

/* Empty on purpose: the source still has a size from the two callbacks below, so it takes up its
   place in a scene without drawing. */
static void stand_in_render(void *data, gs_effect_t *effect) {
  (void)data;
  (void)effect;
}

static uint32_t stand_in_width(void *data) { return ((struct stand_in *)data)->width; }
static uint32_t stand_in_height(void *data) { return ((struct stand_in *)data)->height; }

bool obs_module_load(void) {
  /* The struct may live on the stack because OBS copies it while registering. */
  struct obs_source_info info = {
      .id = "browser_source",
      .type = OBS_SOURCE_TYPE_INPUT,
      .output_flags = OBS_SOURCE_VIDEO,
      .get_name = stand_in_name,
      .create = stand_in_create,
      .destroy = stand_in_destroy,
      .update = stand_in_update,
      .get_defaults = stand_in_defaults,
      .get_properties = stand_in_properties,
      .get_width = stand_in_width,
      .get_height = stand_in_height,
      .video_render = stand_in_render,
  };
  obs_register_source(&info);
  return true;
}
