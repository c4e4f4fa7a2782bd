/* Pages: creation, widget lists, lookups, jumps and the information printouts. */
#include "utilities/utils_dwin/basic/dwin_page.h"

#include <stdio.h>

#include "utilities/utils_dwin/basic/dwin_core.h"
#include "utilities/utils_dwin/basic/dwin_port.h"
#include "utilities/utils_dwin/basic/dwin_system.h"

/* Pages, widgets and parses embed their node first, so a node is its record. */
#define PAGE_OF(node) ((struct dwin_page *)(node))
/* The cast holds only while the node stays the first member; moving it would shift every field
   read through this macro without a compile error. */
#define OBJ_OF(node) ((struct dwin_obj *)(node))

static void print_objs(const rt_list_t *head, int global);

dwin_page_t dwin_page_create(uint16_t id)
{
    struct dwin_page *page = dwin_malloc(sizeof *page);
    if (page == NULL) {
        dwin_print("Create Page failed memory is not enough.");
        return NULL;
    }
    rt_list_init(&page->list);
    /* This head has to point to itself before the first widget is added, since insertion follows
       its prev pointer. */
    rt_list_init(&page->objs);
    page->id = id;
    /* The id is not checked for duplicates. Lookup walks from the oldest page, so a second page
       with the same id is never found by id, only through the pointer returned here. */
    rt_list_insert_before(&dwin.pages, &page->list);
    dwin.page_num++;
    return page;
}

cc_err_t dwin_page_delect(dwin_page_t page)
{
    DWIN_ASSERT_RETURN(page != NULL && page != DWIN_ALL_PAGE, RET_ERROR);
    /* The current page stays because dwin.page_cur would otherwise point to freed memory; jump to
       another page first. */
    if (page == dwin.page_cur) {
        dwin_print("The Page delect failed, this page is current page.");
        return RET_ERROR;
    }
    /* Unlinking writes to the node and its neighbours, so it has to come before the free. */
    rt_list_remove(&page->list);
    dwin_free(page);
    return RET_EOK;
}

cc_err_t dwin_page_add_obj(dwin_page_t page, struct dwin_obj *obj)
{
    DWIN_ASSERT_RETURN(page != NULL && obj != NULL, RET_ERROR);
    rt_list_t *head = page == DWIN_ALL_PAGE ? &dwin.global_objs : &page->objs;
    /* The node's old links are overwritten without being undone, so a widget must be on no list
       when it comes here. To move one, call dwin_page_remove_obj first. */
    rt_list_insert_before(head, &obj->list);
    return RET_EOK;
}

cc_err_t dwin_page_remove_obj(struct dwin_obj *obj)
{
    DWIN_ASSERT_RETURN(obj != NULL, RET_ERROR);
    /* Removal follows the node's own pointers, so the widget must have been added once or its node
       initialised; dwin_obj_init does not do that. */
    rt_list_remove(&obj->list);
    return RET_EOK;
}

dwin_page_t dwin_page_current(void)
{
    return dwin.page_cur;
}

dwin_page_t dwin_page_get_from_id(uint16_t id)
{
    for (rt_list_t *node = dwin.pages.next; node != &dwin.pages; node = node->next)
        if (PAGE_OF(node)->id == id) return PAGE_OF(node);
    /* An unknown id and an empty list both end here, as the walk stops when it is back at the
       head. */
    return NULL;
}

cc_err_t dwin_page_jump(dwin_page_t page)
{
    DWIN_ASSERT_RETURN(page != NULL && page != DWIN_ALL_PAGE, RET_ERROR);
    if (dwin_system_jump(page->id) != RET_EOK) {
        dwin_print("Jump %d page failed.\n", page->id);
        return RET_ERROR;
    }
    /* Set only after the panel accepted the jump, so a failure leaves the former page current and
       still protected from deletion. */
    dwin.page_cur = page;
    return RET_EOK;
}

cc_err_t dwin_page_jump_id(uint16_t id)
{
    dwin_page_t page = dwin_page_get_from_id(id);
    /* Only ids of created pages can be jumped to; for others nothing is sent to the panel. */
    if (page == NULL) {
        dwin_print("Get %d page struct pointer failed.\n", id);
        return RET_ERROR;
    }
    return dwin_page_jump(page);
}

void dwin_page_obj_info(dwin_page_t page)
{
    /* Global widgets are printed even when page is NULL or DWIN_ALL_PAGE; those two have no list
       of their own to print. */
    print_objs(&dwin.global_objs, 1);
    if (page != NULL && page != DWIN_ALL_PAGE) print_objs(&page->objs, 0);
}

void dwin_page_info(void)
{
    for (rt_list_t *node = dwin.pages.next; node != &dwin.pages; node = node->next) {
        dwin_print("Page: id %.4d.\n", PAGE_OF(node)->id);
        /* Each page prints the global widgets again, so with three pages every global widget shows
           up three times. */
        dwin_page_obj_info(PAGE_OF(node));
    }
}

static void print_objs(const rt_list_t *head, int global)
{
    /* [global][variable length][active]; the global variable-length active
     * line has always lacked the blank before "VaryLen", and log readers match
     * these lines as they are. */
    static const char *const formats[2][2][2] = {
        {{"\tObj: type %s, addr 0x%.4x, size %d, active disable.\n",
          "\tObj: type %s, addr 0x%.4x, size %d, active enable.\n"},
         {"\tObj: type %s, addr 0x%.4x, size %d VaryLen, active disable.\n",
          "\tObj: type %s, addr 0x%.4x, size %d VaryLen, active enable.\n"}},
        {{"\tObj: type %s, addr 0x%.4x, size %d, active disable, \033[32mGlobal\033[0m.\n",
          "\tObj: type %s, addr 0x%.4x, size %d, active enable, \033[32mGlobal\033[0m.\n"},
         {"\tObj: type %s, addr 0x%.4x, size %d VaryLen, active disable, \033[32mGlobal\033[0m.\n",
          "\tObj: type %s, addr 0x%.4x, size %dVaryLen, active enable, \033[32mGlobal\033[0m.\n"}},
    };
    for (const rt_list_t *node = head->next; node != head; node = node->next) {
        const struct dwin_obj *obj = OBJ_OF(node);
        /* Both conditions are reduced to 0 or 1 to stay inside the table, whatever nonzero value
           active holds. A page's own widget of size 2 that is active picks formats[0][0][1]. */
        const char *format = formats[global][obj->value_size == DWIN_OBJ_SIZE_VARIABLE][obj->active ? 1 : 0];
        /* A type outside the enum prints as "?" instead of reading past the end of widgets_info. */
        const char *name = obj->type < DWIN_WIDGET_TYPE_MAX ? widgets_info[obj->type] : "?";
        printf(format, name, obj->value_addr, obj->value_size);
    }
}
