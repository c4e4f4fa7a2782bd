/* Parse registry and frame dispatch. */
#include "utilities/utils_dwin/basic/dwin_parse.h"

#include "utilities/utils_dwin/basic/dwin_core.h"
#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_system.h"
#include "utilities/utils_dwin/basic/dwin_trans.h"

/* Panel variables above this address belong to widgets; below lie system
 * variables and the controller's internal addresses, which may go unserved. */
#define WIDGET_ADDR_FLOOR 0x3000
#define FRAME_ADDR_INDEX 4

/* The casts work only while the list node is the first member of the record, so that node and
   record share one address. */
#define PARSE_OF(node) ((struct dwin_parse *)(node))
#define OBJ_OF(node) ((struct dwin_obj *)(node))

uint16_t dwin_parse_page;
uint8_t dwin_parse_page_ok;

static int serve_list(rt_list_t *head, uint16_t addr, uint8_t *data, uint8_t len);
static dwin_parse_event_t handler_for(dwin_obj_type type);

dwin_parse_t dwin_parse_create(dwin_obj_type type, dwin_parse_event_t event)
{
    DWIN_ASSERT_RETURN(type < DWIN_WIDGET_TYPE_MAX, NULL);
    DWIN_ASSERT_RETURN(event != NULL, NULL);
    struct dwin_parse *parse = dwin_malloc(sizeof *parse);
    if (parse == NULL) {
        dwin_print("Create parse failed memory is not enough.");
        return NULL;
    }
    /* A self-linked node marks the parse as unregistered, which is what dwin_parse_delect tests
       before it frees the record. */
    rt_list_init(&parse->list);
    parse->type = type;
    parse->event = event;
    return parse;
}

cc_err_t dwin_parse_delect(dwin_parse_t parse)
{
    DWIN_ASSERT_RETURN(parse != NULL, RET_ERROR);
    DWIN_ASSERT_RETURN(rt_list_isempty(&parse->list), RET_ERROR);
    dwin_free(parse);
    return RET_EOK;
}

cc_err_t dwin_parse_register(dwin_parse_t parse)
{
    DWIN_ASSERT_RETURN(parse != NULL, RET_ERROR);
    /* Inserting before the head of a circular list appends at its tail, so when two parses share a
       type the earlier one keeps winning the lookups. */
    rt_list_insert_before(&dwin.parses, &parse->list);
    dwin.parse_num++;
    return RET_EOK;
}

cc_err_t dwin_parse_unregister(dwin_parse_t parse)
{
    if (dwin.parse_num == 0) return RET_ERROR;
    DWIN_ASSERT_RETURN(parse != NULL, RET_ERROR);
    /* Removal links the node to itself again, so dwin_parse_delect accepts the parse from here on.
       Unregister first, then delete. */
    rt_list_remove(&parse->list);
    dwin.parse_num--;
    return RET_EOK;
}

dwin_parse_t dwin_parse_find(dwin_obj_type type)
{
    for (rt_list_t *node = dwin.parses.next; node != &dwin.parses; node = node->next)
        if (PARSE_OF(node)->type == type) return PARSE_OF(node);
    return NULL;
}

void dwin_parse_register_info(void)
{
    for (rt_list_t *node = dwin.parses.next; node != &dwin.parses; node = node->next) {
        const struct dwin_parse *parse = PARSE_OF(node);
        /* The bound keeps a type outside the enumeration from indexing past the name table. */
        const char *name = parse->type < DWIN_WIDGET_TYPE_MAX ? widgets_info[parse->type] : "?";
        dwin_print("Parse: type %s, event 0x%.8x.\n", name, (unsigned)(uintptr_t)parse->event);
    }
}

void dwin_parse_exe(uint8_t *data, uint8_t len)
{
    dwin_parse_page_ok = dwin_system_page(&dwin_parse_page) == RET_EOK;
    /* The lookup also runs after a failed read, on the last page number known; before the first
       answer that number is still 0. The result is NULL when no page has the id, and then only the
       global widgets are served. */
    dwin.page_cur = dwin_page_get_from_id(dwin_parse_page);

    /* Held in a local because a handler may rewrite the frame: the page's widgets must still be
       matched against the address that arrived. */
    uint16_t addr = dwin_frame_word(data, len, FRAME_ADDR_INDEX);
    /* Taken before any handler runs: a handler may jump to another page. */
    struct dwin_page *page = dwin.page_cur;
    int matched = serve_list(&dwin.global_objs, addr, data, len);
    if (page != NULL) matched |= serve_list(&page->objs, addr, data, len);

    /* Address 0x3000 itself stays silent; 0x3001 is the first that is reported. */
    if (!matched && addr > WIDGET_ADDR_FLOOR) dwin_print("The data frame no find widget parse 0x%X.\n", addr);
}

cc_err_t dwin_parse_send(struct dwin_data_frame *frame)
{
    return RET_EOK;
}

void dwin_parse_run(void *arg)
{
}

cc_err_t dwin_parse_init(void)
{
    return RET_EOK;
}

/* Serves every active widget of one list bound to `addr`; 1 if any was bound. */
static int serve_list(rt_list_t *head, uint16_t addr, uint8_t *data, uint8_t len)
{
    int matched = 0;
    for (rt_list_t *node = head->next, *next; node != head; node = next) {
        /* Read ahead: a handler may delete its own widget. */
        next = node->next;
        struct dwin_obj *obj = OBJ_OF(node);
        if (obj->value_addr != addr || obj->active != 1) continue;
        /* Set before the handler lookup, so a bound widget whose type has no handler still counts
           as found and suppresses the dispatcher's message. */
        matched = 1;
        dwin_parse_event_t event = handler_for(obj->type);
        if (event != NULL) event(obj, data, len);
    }
    return matched;
}

/* Handler of the first registered parse of `type` that has one. */
static dwin_parse_event_t handler_for(dwin_obj_type type)
{
    /* Unlike dwin_parse_find, the search goes on past a parse without a handler. */
    for (rt_list_t *node = dwin.parses.next; node != &dwin.parses; node = node->next)
        if (PARSE_OF(node)->type == type && PARSE_OF(node)->event != NULL) return PARSE_OF(node)->event;
    return NULL;
}
