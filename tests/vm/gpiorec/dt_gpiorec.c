// SPDX-License-Identifier: GPL-2.0
/*
 * A 16-line GPIO chip for the VM test that drives nothing and remembers every level change the kernel
 * hands it, in order. /sys/kernel/debug/dt_gpiorec/changes lists them, one per line:
 *   O offset level        direction_output (a line requested as output, with its first level)
 *   S offset level        set (one line)
 *   M mask levels         set_multiple (hex; the lines in mask take the levels)
 * Writing anything to the file empties the list.
 */
#include <linux/debugfs.h>
#include <linux/gpio/driver.h>
#include <linux/module.h>
#include <linux/platform_device.h>
#include <linux/seq_file.h>
#include <linux/spinlock.h>
#include <linux/vmalloc.h>

#define REC_LINES 16

static unsigned int capacity = 1 << 20;
module_param(capacity, uint, 0444);
MODULE_PARM_DESC(capacity, "changes kept; later ones are counted as lost");

struct change {
	char kind;
	u16 mask;
	u16 levels;
};

static struct change *changes;
static unsigned int used;
static unsigned int lost;
static u16 levels;
static u16 outputs;
static DEFINE_SPINLOCK(lock);

static struct platform_device *pdev;
static struct dentry *dir;

static void remember(char kind, u16 mask, u16 value)
{
	unsigned long flags;

	spin_lock_irqsave(&lock, flags);
	levels = (levels & ~mask) | (value & mask);
	if (used < capacity)
		changes[used++] = (struct change){ kind, mask, value & mask };
	else
		lost++;
	spin_unlock_irqrestore(&lock, flags);
}

static int rec_get_direction(struct gpio_chip *gc, unsigned int offset)
{
	return (outputs & BIT(offset)) ? GPIO_LINE_DIRECTION_OUT : GPIO_LINE_DIRECTION_IN;
}

static int rec_direction_input(struct gpio_chip *gc, unsigned int offset)
{
	outputs &= ~BIT(offset);
	return 0;
}

static int rec_direction_output(struct gpio_chip *gc, unsigned int offset, int value)
{
	outputs |= BIT(offset);
	remember('O', BIT(offset), value ? BIT(offset) : 0);
	return 0;
}

static int rec_get(struct gpio_chip *gc, unsigned int offset)
{
	return !!(levels & BIT(offset));
}

static void rec_set(struct gpio_chip *gc, unsigned int offset, int value)
{
	remember('S', BIT(offset), value ? BIT(offset) : 0);
}

static void rec_set_multiple(struct gpio_chip *gc, unsigned long *mask, unsigned long *bits)
{
	remember('M', *mask & 0xffff, *bits & 0xffff);
}

static struct gpio_chip chip = {
	.label = "dt-gpiorec",
	.owner = THIS_MODULE,
	.base = -1,
	.ngpio = REC_LINES,
	.can_sleep = false,
	.get_direction = rec_get_direction,
	.direction_input = rec_direction_input,
	.direction_output = rec_direction_output,
	.get = rec_get,
	.set = rec_set,
	.set_multiple = rec_set_multiple,
};

static void *changes_start(struct seq_file *s, loff_t *pos)
{
	return *pos < used ? pos : NULL;
}

static void *changes_next(struct seq_file *s, void *v, loff_t *pos)
{
	++*pos;
	return *pos < used ? pos : NULL;
}

static void changes_stop(struct seq_file *s, void *v)
{
}

static int changes_show(struct seq_file *s, void *v)
{
	const struct change *c = &changes[*(loff_t *)v];

	if (c->kind == 'M')
		seq_printf(s, "M %04x %04x\n", c->mask, c->levels);
	else
		seq_printf(s, "%c %u %u\n", c->kind, __ffs(c->mask), c->levels ? 1 : 0);
	if (*(loff_t *)v + 1 == used && lost)
		seq_printf(s, "# lost %u\n", lost);
	return 0;
}

static const struct seq_operations changes_sops = {
	.start = changes_start,
	.next = changes_next,
	.stop = changes_stop,
	.show = changes_show,
};

static int changes_open(struct inode *inode, struct file *file)
{
	return seq_open(file, &changes_sops);
}

static ssize_t changes_write(struct file *file, const char __user *buf, size_t len, loff_t *ppos)
{
	unsigned long flags;

	spin_lock_irqsave(&lock, flags);
	used = 0;
	lost = 0;
	spin_unlock_irqrestore(&lock, flags);
	return len;
}

static const struct file_operations changes_fops = {
	.owner = THIS_MODULE,
	.open = changes_open,
	.read = seq_read,
	.write = changes_write,
	.llseek = seq_lseek,
	.release = seq_release,
};

static int __init rec_init(void)
{
	int ret;

	changes = vmalloc(array_size(capacity, sizeof(*changes)));
	if (!changes)
		return -ENOMEM;
	pdev = platform_device_register_simple("dt-gpiorec", -1, NULL, 0);
	if (IS_ERR(pdev)) {
		vfree(changes);
		return PTR_ERR(pdev);
	}
	chip.parent = &pdev->dev;
	ret = gpiochip_add_data(&chip, NULL);
	if (ret) {
		platform_device_unregister(pdev);
		vfree(changes);
		return ret;
	}
	dir = debugfs_create_dir("dt_gpiorec", NULL);
	debugfs_create_file("changes", 0600, dir, NULL, &changes_fops);
	return 0;
}

static void __exit rec_exit(void)
{
	debugfs_remove_recursive(dir);
	gpiochip_remove(&chip);
	platform_device_unregister(pdev);
	vfree(changes);
}

module_init(rec_init);
module_exit(rec_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Recording GPIO chip for the displaytest VM test");
